// Line editing from either side's keys, echoed on both screens, and the word
// wrap of the chat line.
#include "doorkit/console/line_input.h"

#include "doorkit/console/key_input.h"
#include "doorkit/console/output_pipeline.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_state.h"

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlX = 24;
constexpr size_t kWrapColumn = 80;

const Text kRubOut("\b \b");

}  // namespace

Text EditKey(const Text& line, uint8_t key, uint8_t max_length) {
  Text edited = line;
  if (key == kBackspace) {
    if (!edited.Empty()) {
      edited.Truncate(edited.Length() - 1);
      WriteAnsi(kRubOut);
    }
  } else if (key >= 32) {
    if (edited.Length() < max_length) {
      edited.Append(key);
      WriteAnsi(OneChar(key));
    }
  } else if (key == kCtrlX) {
    EraseChars(static_cast<uint8_t>(edited.Length()));
    edited = Text();
  }
  return edited;
}

Text ReadLine(uint8_t max_length) {
  Text line;
  for (;;) {
    const uint8_t key = GetKey();
    // The sysop ran a chat or sent a macro: the screens changed under the
    // line, so it ends as typed so far.
    if (Door.SysopKeyHandled) break;
    if (key == kEnter) {
      WriteAnsiLn(Text());
      break;
    }
    line = EditKey(line, key, max_length);
  }
  return line;
}

bool WrapWord(Text& line) {
  const size_t length = line.Length();
  if (length < kWrapColumn) return false;

  size_t last_space = 0;  // 1-based; 0 = none
  for (size_t i = length; i > 0; --i) {
    if (line[i - 1] == ' ') {
      last_space = i;
      break;
    }
  }
  if (line.Last() == ' ' || last_space == 0) {
    line = Text();
    return false;
  }

  // A space at column 80 or beyond (a tab that reached column 80, then a
  // key): nothing of the word is on screen yet, so everything after the
  // space moves to the new line and nothing is erased.
  if (last_space >= kWrapColumn) {
    line = line.Sub(last_space, length - last_space);
    return true;
  }

  // Erase the space and the part of the word already shown (columns
  // last_space to 79), then keep the word up to column 80.
  for (size_t i = last_space; i < kWrapColumn; ++i) {
    WriteAnsi(kRubOut);
    line.Set(i - last_space, line[i]);
  }
  line.Truncate(kWrapColumn - last_space);
  return true;
}
