#include "platform/host/console/console_protocol.h"

#include <algorithm>
#include <cstring>

namespace host::console {
namespace {

constexpr int kColumns = 80;
// Unchanged cells between two changed ones cost 2 bytes each inside a run,
// a new run costs 4: short gaps are cheaper taken in.
constexpr int kGapTakenIn = 2;

}  // namespace

void AppendFrame(std::string& out, uint8_t type, const std::string& payload) {
  const size_t n = std::min(payload.size(), kMaxPayload);
  out.push_back(static_cast<char>(type));
  PutU16(out, static_cast<uint16_t>(n));
  out.append(payload, 0, n);
}

// False means the frame is still incomplete: nothing is consumed, and the call can be repeated
// after more Add calls.
bool FrameReader::Next(Frame* frame) {
  if (buffer_.size() - pos_ < kFrameHeader) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(buffer_.data() + pos_);
  const size_t n = static_cast<size_t>(b[1] | b[2] << 8);
  if (buffer_.size() - pos_ < kFrameHeader + n) return false;
  frame->type = b[0];
  frame->payload.assign(buffer_, pos_ + kFrameHeader, n);
  pos_ += kFrameHeader + n;
  // Read bytes are dropped when none are left over or more than 65536 have piled up, so that the
  // rest is not moved for every frame.
  if (pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  } else if (pos_ > 65536) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  return true;
}

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutI32(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(u >> (8 * i) & 0xFF));
}
void PutText(std::string& out, const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), 0xFFFF);
  PutU16(out, static_cast<uint16_t>(n));
  out.append(text, 0, n);
}

// Each read checks the bytes left before moving pos_, so pos_ stays within the payload and the
// subtraction cannot wrap.
bool PayloadReader::U8(uint8_t* v) {
  if (p_.size() - pos_ < 1) return false;
  *v = static_cast<uint8_t>(p_[pos_++]);
  return true;
}
bool PayloadReader::U16(uint16_t* v) {
  uint8_t lo, hi;
  if (p_.size() - pos_ < 2 || !U8(&lo) || !U8(&hi)) return false;
  *v = static_cast<uint16_t>(lo | hi << 8);
  return true;
}
bool PayloadReader::I32(int32_t* v) {
  if (p_.size() - pos_ < 4) return false;
  uint32_t u = 0;
  // The inner cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the
  // higher bits.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(p_[pos_++])) << (8 * i);
  *v = static_cast<int32_t>(u);
  return true;
}
bool PayloadReader::Bytes(size_t n, std::string* out) {
  if (p_.size() - pos_ < n) return false;
  out->assign(p_, pos_, n);
  pos_ += n;
  return true;
}
bool PayloadReader::Text(std::string* text) {
  uint16_t n;
  return U16(&n) && Bytes(n, text);
}

std::string ActivityPayload(const ActivityReport& report) {
  std::string p;
  PutU8(p, report.kind);
  PutI32(p, report.seconds_left);
  PutText(p, report.caller);
  PutText(p, report.reason);
  return p;
}

// Trailing bytes make it fail too. After a failure the report may be partly filled.
bool ReadActivity(const std::string& payload, ActivityReport* report) {
  PayloadReader r(payload);
  return r.U8(&report->kind) && r.I32(&report->seconds_left) && r.Text(&report->caller) &&
         r.Text(&report->reason) && r.AtEnd();
}

std::string ScreenPayload(int rows, const std::vector<uint8_t>& before, const uint8_t* now) {
  const int count = rows * kColumns;
  // With a size mismatch, changed() answers before it indexes `before`.
  const bool all = before.size() != static_cast<size_t>(count) * 2;
  auto changed = [&](int i) { return all || std::memcmp(&before[i * 2], now + i * 2, 2) != 0; };
  std::string runs;
  int i = 0;
  while (i < count) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    const int first = i;
    int last = i;  // the last changed cell of the run
    // Up to two unchanged cells are bridged: changes at 10 and 13 make one run of four cells, at
    // 10 and 14 two runs. Cells are numbered straight through, so a run may cross a row's end.
    for (int j = i + 1; j < count && j - last <= kGapTakenIn + 1; ++j)
      if (changed(j)) last = j;
    PutU16(runs, static_cast<uint16_t>(first));
    PutU16(runs, static_cast<uint16_t>(last - first + 1));
    runs.append(reinterpret_cast<const char*>(now + first * 2), static_cast<size_t>(last - first + 1) * 2);
    i = last + 1;
  }
  if (runs.empty()) return runs;
  std::string p;
  PutU8(p, static_cast<uint8_t>(rows));
  return p + runs;
}

bool ReadCursor(const std::string& payload, CursorReport* cursor) {
  PayloadReader r(payload);
  CursorReport c;
  uint8_t shown;
  if (!r.U8(&c.col) || !r.U8(&c.row) || !r.U8(&shown) || !r.U8(&c.start) || !r.U8(&c.end)) return false;
  c.shown = shown != 0;
  *cursor = c;
  return true;
}

bool ApplyScreen(const std::string& payload, int* rows, std::vector<uint8_t>* cells) {
  PayloadReader r(payload);
  uint8_t n_rows;
  if (!r.U8(&n_rows) || (n_rows != 25 && n_rows != 43 && n_rows != 50)) return false;
  const size_t size = static_cast<size_t>(n_rows) * kColumns * 2;
  // Old cells do not fit another row count, so the screen restarts as blanks with attribute 7.
  if (*rows != n_rows || cells->size() != size) {
    *rows = n_rows;
    cells->assign(size, 0);
    for (size_t i = 0; i < size; i += 2) {
      (*cells)[i] = ' ';
      (*cells)[i + 1] = 0x07;
    }
  }
  while (!r.AtEnd()) {
    uint16_t first, count;
    std::string bytes;
    if (!r.U16(&first) || !r.U16(&count) || !r.Bytes(static_cast<size_t>(count) * 2, &bytes)) return false;
    // The sum is an int and cannot wrap at 16 bits. With 25 rows, first 1990 and count 20 end at
    // byte 4020 of 4000 and are refused; runs before it stay applied.
    if (static_cast<size_t>(first + count) * 2 > size) return false;
    std::memcpy(cells->data() + static_cast<size_t>(first) * 2, bytes.data(), bytes.size());
  }
  return true;
}

}  // namespace host::console
