// detect: the caller's terminal found out before the door's first byte. The
// link asks the terminal two questions with cursor position reports (ESC [ 6 n):
// where the cursor is after a two-byte UTF-8 sequence drawn from the first
// column (the second column: a UTF-8 terminal, one cell; further on: a CP437
// or other 8-bit terminal, one cell a byte), and where it is after a clear
// of the screen (the top left: a terminal that homes, as BBS terminals do;
// still where it was: an xterm-class terminal, which gets `home`). The
// questions save the cursor first and restore it last; the clear takes the
// drawn sequence away with whatever the screen held, which the door's first
// screen clears anyway.
//
// The answers are taken out of the input, in whatever pieces they come and
// between whatever keys the caller types meanwhile; those keys reach the door
// after the questions, in order. A terminal that answers neither question
// within kAnswerMicros is taken as a CP437 terminal that homes (a BBS
// terminal program without reports), and nothing is changed. Until then the
// door's bytes are held, so that the first of them goes out with the link
// already set for the terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/link/link_codec.h"
#include "platform/host/link/link_home.h"
#include "platform/host/link/link_script.h"
#include "platform/host/link/link_utf8.h"

namespace host {

// What the questions found out.
struct CallerTerminal {
  int answers = 0;    // how many questions the terminal answered (0 to 2)
  bool utf8 = false;  // it drew the UTF-8 sequence as one cell
  bool home = false;  // a clear left its cursor where it was
};

// The questions, as they go to the wire (below the door's own layers).
const std::string& CallerQuestions();

// Takes the terminal's cursor position reports (ESC [ row ; column R) out of
// the caller's bytes. Everything else goes on as keys, in order; the start
// of an escape sequence that may still become a report is held until the
// byte that settles it comes, or until Release.
class CursorReports {
 public:
  static constexpr int kWanted = 2;

  void Take(const uint8_t* in, size_t n, std::string* keys);
  // The held start of a sequence, as keys.
  void Release(std::string* keys);
  int Count() const { return count_; }
  // The report number i (0-based): row and column, 1-based.
  int Row(int i) const { return rows_[i]; }
  int Column(int i) const { return columns_[i]; }
  // What the reports say about the terminal.
  CallerTerminal Found() const;

 private:
  void Settle(std::string* keys);

  std::string held_;  // an unfinished ESC [ digits ; digits
  int count_ = 0;
  int rows_[kWanted] = {0, 0};
  int columns_[kWanted] = {0, 0};
};

class DetectCodec : public LinkCodec {
 public:
  // How long the terminal has to answer, in emulated microseconds.
  static constexpr uint64_t kAnswerMicros = 700000;

  // `home` and `utf8`: the link's own options, kept whatever is found.
  DetectCodec(EmulatedClock now, bool home, bool utf8);

  void Encode(const uint8_t* in, size_t n, std::string* out) override;
  void Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) override;

  // The questions go out now (to *wire, for the layers below) and the
  // terminal's time to answer starts. From the stage's making until End, the
  // caller's bytes are taken in and the door's held.
  void Ask(std::string* wire);
  bool Asked() const { return asked_; }
  bool Asking() const { return !ended_; }
  // Every question answered, or the time is over.
  bool Settled() const;
  // The emulated moment the time to answer ends (UINT64_MAX before Ask and after End).
  uint64_t Due() const;
  // The end of the questions: the link set for what was found; the caller's
  // keys that came meanwhile, decoded for the door, to *keys; the door's
  // bytes held meanwhile, still to be encoded (by Encode), to *held.
  void End(std::string* keys, std::string* held);
  // What the trace says of it: "utf8 home, answered in 0.012 s".
  std::string Summary() const;
  const CallerTerminal& Found() const { return found_; }

 private:
  EmulatedClock now_;
  std::unique_ptr<HomeOnClearCodec> home_;
  std::unique_ptr<Utf8Codec> utf8_;
  std::string scratch_;
  bool asked_ = false, ended_ = false;
  uint64_t asked_at_ = 0, ended_at_ = 0;
  CursorReports reports_;
  std::string keys_;  // the caller's keys while asking, as they came
  std::string held_;  // the door's bytes while asking
  CallerTerminal found_;
};

}  // namespace host
