// The "@X" colour-code writer. Codes become ANSI sequences for the caller and
// attribute changes locally; every visible character is drawn by direct video
// at the tracked cursor, and the hardware cursor follows once at the end.
#include "doorkit/console/colour_codes.h"

#include "doorkit/console/key_input.h"
#include "doorkit/console/output_pipeline.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/registers.h"
#include "platform/pc/text_window.h"
#include "platform/pc/video_bios.h"

namespace {

constexpr uint8_t kPauseMark = 1;
constexpr uint8_t kReturn = 13;

// Each background sequence but black's also sets a blue foreground; the
// foreground sequence of the same code replaces it.
const char* const kBackgroundSequence[8] = {
    "\x1b[0m",       "\x1b[0;34;44m", "\x1b[0;34;42m", "\x1b[0;34;46m",
    "\x1b[0;34;41m", "\x1b[0;34;45m", "\x1b[0;34;43m", "\x1b[0;34;47m",
};

const char* const kForegroundSequence[16] = {
    "\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",   "\x1b[31m",   "\x1b[35m",
    "\x1b[33m",   "\x1b[37m",   "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[0;1m",
};

uint8_t UpperLetter(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// 0-15 for a foreground digit (0-9, A-F upper case only), else -1.
int ForegroundDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CursorType(uint8_t start, uint8_t end) {
  pc::Registers r;
  r.set_ah(0x01);
  r.set_ch(start);
  r.set_cl(end);
  pc::Int10(r);
}

// b and f are the code's two digits. A background is sent only when it
// changes or after a bright foreground (LastBackground is then a space), so
// its leading reset clears the caller's bold.
void ApplyColourCode(uint8_t b, uint8_t f) {
  if (b != Door.LastBackground && b >= '0' && b <= '7') {
    Door.LastBackground = b;
    SendText(Text(kBackgroundSequence[b - '0']));
    SetTextAttribute(static_cast<uint8_t>((Door.TextAttribute & 0x8F) | ((b - '0') << 4)));
  }
  const int fg = ForegroundDigit(f);
  if (fg < 0) return;
  if (fg >= 10) Door.LastBackground = ' ';
  SetTextAttribute(static_cast<uint8_t>((Door.TextAttribute & 0x70) | fg));
  SendText(Text(kForegroundSequence[fg]));
}

// A macro word from the "@" at position i to its "@" or space terminator, or
// to the end of the text; i is left on its last character.
Text ReadMacroWord(const Text& text, size_t& i) {
  Text word("@");
  const size_t last = text.Length() - 1;
  while (i < last) {
    ++i;
    const uint8_t c = text[i];
    word.Append(UpperLetter(c));
    if (c == '@' || c == ' ') break;
  }
  return word;
}

// A word with ":A" or ":B" keeps only what stands before its first colon
// (the rest, further colons included, is dropped) and is closed with "@".
Text CutMacroWord(const Text& word) {
  if (!word.Contains(":A") && !word.Contains(":B")) return word;
  return word.Sub(0, word.Find(":")) + Text("@");
}

void RunMacroWord(const Text& word) {
  if (word.View() == "@CLS@") {
    pc::ClearWindow();
    SendText(Text("\x1b[2J"));
    HomeTrackedCursor();
    return;
  }
  Door.VisibleCount = static_cast<uint8_t>(Door.VisibleCount + word.Length());
  WriteRaw(word);
}

void WritePlain(uint8_t c) {
  WriteRaw(OneChar(c));
  Door.VisibleCount = static_cast<uint8_t>(Door.VisibleCount + 1);
}

}  // namespace

bool AnsiGraphics() { return Door.GraphicsMode.View() == "ANS"; }

void WriteCoded(const Text& text) {
  HideCursor();
  Door.VisibleCount = 0;
  const size_t length = text.Length();
  size_t i = 0;
  while (i < length) {
    const uint8_t c = text[i];
    const bool more = i + 1 < length;
    if (c == '@' && more && UpperLetter(text[i + 1]) == 'X') {
      // A code cut short by the end of the text has no effect at all.
      if (i + 3 < length && AnsiGraphics()) ApplyColourCode(text[i + 2], text[i + 3]);
      i += 4;
    } else if (c == '@' && more) {
      RunMacroWord(CutMacroWord(ReadMacroWord(text, i)));
      ++i;
    } else if (c == kPauseMark) {
      ShowCursor();
      PausePrompt();
      HideCursor();
      ++i;
    } else {
      WritePlain(c);
      ++i;
    }
  }
  PlaceCursor(Door.CursorCol, Door.CursorRow);
  ShowCursor();
}

void WriteCodedLn(const Text& text) { WriteCoded(text + Text("\r\n")); }

void PausePrompt() {
  WriteCoded(Text("@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 "));
  // A sysop macro or chat run from inside GetKey writes through WriteCoded
  // too and would leave its own count behind; the prompt's is kept here.
  const uint8_t prompt_length = Door.VisibleCount;
  for (;;) {
    const uint8_t key = GetKey();
    if (key == kReturn || key == ' ' || Door.SysopKeyHandled) break;
  }
  EraseChars(prompt_length);
}

void HideCursor() { CursorType(0x20, 0); }

void ShowCursor() { CursorType(6, 7); }
