#include "platform/host/link/link_detect.h"

#include <cstdio>

namespace host {
namespace {

constexpr char kEsc = '\x1b';
// A report's numbers are a terminal's rows and columns: four digits are plenty,
// and anything longer is not a report.
constexpr size_t kMostDigits = 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::string& CallerQuestions() {
  // Save the cursor; from the first column draw U+00E9 (C3 A9: neither byte
  // is a C1 control of an 8-bit terminal, so every terminal draws something)
  // and ask; clear and ask; restore the cursor.
  static const std::string questions =
      "\x1b" "7" "\r" "\xc3\xa9" "\x1b[6n" "\x1b[2J" "\x1b[6n" "\x1b" "8";
  return questions;
}

// ---------------------------------------------------------------- reports

// held_ is ESC [ and what came after it: a whole report is counted and
// dropped, the start of one stays held, and anything else goes to the keys.
void CursorReports::Settle(std::string* keys) {
  int part = 0;  // 0 the row, 1 the column
  int numbers[2] = {0, 0};
  size_t digits[2] = {0, 0};
  for (size_t i = 2; i < held_.size(); ++i) {
    const char c = held_[i];
    if (IsDigit(c) && digits[part] < kMostDigits) {
      numbers[part] = numbers[part] * 10 + (c - '0');
      ++digits[part];
    } else if (c == ';' && part == 0 && digits[0] > 0) {
      part = 1;
    } else if (c == 'R' && part == 1 && digits[1] > 0 && i + 1 == held_.size()) {
      rows_[count_] = numbers[0];
      columns_[count_] = numbers[1];
      ++count_;
      held_.clear();
      return;
    } else {
      // It cannot become a report: the caller's own bytes.
      keys->append(held_);
      held_.clear();
      return;
    }
  }
}

void CursorReports::Take(const uint8_t* in, size_t n, std::string* keys) {
  for (size_t k = 0; k < n; ++k) {
    const char c = static_cast<char>(in[k]);
    if (held_.empty()) {
      if (c == kEsc && count_ < kWanted)
        held_.push_back(c);
      else
        keys->push_back(c);
      continue;
    }
    if (held_.size() == 1) {
      if (c == '[') {
        held_.push_back(c);
        continue;
      }
      keys->append(held_);
      held_.clear();
      --k;  // this byte starts afresh (it may be another ESC)
      continue;
    }
    if (c == kEsc) {
      // A new sequence cuts the one held short.
      keys->append(held_);
      held_.clear();
      --k;
      continue;
    }
    held_.push_back(c);
    Settle(keys);
  }
}

void CursorReports::Release(std::string* keys) {
  keys->append(held_);
  held_.clear();
}

CallerTerminal CursorReports::Found() const {
  CallerTerminal t;
  t.answers = count_;
  // After the first column's sequence: one cell leaves the cursor in column 2.
  t.utf8 = count_ >= 1 && columns_[0] == 2;
  // After the clear: anywhere but the top left needs the link's home.
  t.home = count_ >= 2 && !(rows_[1] == 1 && columns_[1] == 1);
  return t;
}

// ---------------------------------------------------------------- the stage

DetectCodec::DetectCodec(EmulatedClock now, bool home, bool utf8) : now_(now) {
  if (home) home_ = std::make_unique<HomeOnClearCodec>();
  if (utf8) utf8_ = std::make_unique<Utf8Codec>();
}

void DetectCodec::Encode(const uint8_t* in, size_t n, std::string* out) {
  if (!ended_) {
    held_.append(reinterpret_cast<const char*>(in), n);
    return;
  }
  if (home_ && utf8_) {
    scratch_.clear();
    home_->Encode(in, n, &scratch_);
    utf8_->Encode(reinterpret_cast<const uint8_t*>(scratch_.data()), scratch_.size(), out);
  } else if (home_) {
    home_->Encode(in, n, out);
  } else if (utf8_) {
    utf8_->Encode(in, n, out);
  } else {
    out->append(reinterpret_cast<const char*>(in), n);
  }
}

void DetectCodec::Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) {
  if (!ended_) {
    reports_.Take(in, n, &keys_);
    return;
  }
  if (utf8_)
    utf8_->Decode(in, n, out, reply);
  else
    out->append(reinterpret_cast<const char*>(in), n);
}

void DetectCodec::Ask(std::string* wire) {
  if (asked_ || ended_) return;
  wire->append(CallerQuestions());
  asked_ = true;
  asked_at_ = now_ ? now_() : 0;
}

bool DetectCodec::Settled() const {
  if (ended_) return true;
  if (!asked_) return false;
  return reports_.Count() >= CursorReports::kWanted || Due() <= (now_ ? now_() : 0);
}

uint64_t DetectCodec::Due() const {
  return asked_ && !ended_ ? asked_at_ + kAnswerMicros : UINT64_MAX;
}

void DetectCodec::End(std::string* keys, std::string* held) {
  if (ended_) return;
  ended_ = true;
  if (!asked_) asked_at_ = now_ ? now_() : 0;
  ended_at_ = now_ ? now_() : 0;
  reports_.Release(&keys_);
  found_ = reports_.Found();
  if (found_.home && !home_) home_ = std::make_unique<HomeOnClearCodec>();
  if (found_.utf8 && !utf8_) utf8_ = std::make_unique<Utf8Codec>();
  std::string ignored;
  Decode(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size(), keys, &ignored);
  keys_.clear();
  held->swap(held_);
  held_.clear();
}

std::string DetectCodec::Summary() const {
  const uint64_t took = ended_at_ >= asked_at_ ? ended_at_ - asked_at_ : 0;
  char seconds[48];
  std::snprintf(seconds, sizeof seconds, "%llu.%03llu",
                static_cast<unsigned long long>(took / 1000000),
                static_cast<unsigned long long>(took % 1000000 / 1000));
  std::string text = utf8_ ? "utf8" : "cp437";
  if (home_) text += " home";
  text += found_.answers > 0 ? ", answered in " : ", no answer in ";
  return text + seconds + " s";
}

}  // namespace host
