// A small program for trying the terminal view: it boots the PC as the door
// does and then shows every byte from 0 to 255 on the screen, or the keys
// typed. The first argument says what:
//   poke   the bytes stored straight into video memory, four rows of 64,
//          in four attributes (one of them blinking);
//   raw    the bytes written through the door's raw output;
//   ansi   the bytes written through the door's ANSI output;
//   keys   every key typed, from row 1 on: a character as two hex digits,
//          an extended key as "x" and its scan code; "q" ends.
// Every mode but keys ends at the first key.
#include <cstdio>
#include <string>

#include "doorkit/console/direct_video.h"
#include "doorkit/console/output_pipeline.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/host/boot.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video_bios.h"

namespace {

constexpr uint16_t kColourSegment = 0xB800;

void Poke(int row, int col, uint8_t ch, uint8_t attr) {
  const auto offset = static_cast<uint16_t>(((row - 1) * 80 + (col - 1)) * 2);
  pc::PokeVideoWord(kColourSegment, offset, static_cast<uint16_t>(attr << 8 | ch));
}

void PokeAllBytes() {
  const uint8_t attrs[4] = {0x07, 0x1E, 0x9E, 0x4F};
  for (int b = 0; b < 256; ++b) Poke(1 + b / 64, 1 + b % 64, static_cast<uint8_t>(b), attrs[b / 64]);
}

void WriteAllBytes(bool ansi) {
  VideoInit();
  SetDoorFlag(Door.DoorInfo, DoorInfoField::LocalSession, true);
  for (int half = 0; half < 2; ++half) {
    Text text;
    for (int b = half * 128; b < half * 128 + 128; ++b) text.Append(static_cast<uint8_t>(b));
    if (ansi) {
      WriteAnsi(text);
    } else {
      WriteRaw(text);
    }
  }
}

void ShowKeys() {
  int pos = 0;
  for (;;) {
    uint8_t ch = pc::ReadKey();
    char item[8];
    if (ch == 0) {
      std::snprintf(item, sizeof item, "x%02X ", pc::ReadKey());
    } else {
      std::snprintf(item, sizeof item, "%02X ", ch);
    }
    for (const char* p = item; *p != 0 && pos < 24 * 80; ++p, ++pos) {
      Poke(1 + pos / 80, 1 + pos % 80, static_cast<uint8_t>(*p), 0x07);
    }
    if (ch == 'q') return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "poke";
  host::Boot(argc, argv);
  if (mode == "keys") {
    ShowKeys();
    pc::Halt(0);
  }
  if (mode == "raw" || mode == "ansi") {
    WriteAllBytes(mode == "ansi");
  } else {
    PokeAllBytes();
  }
  pc::ReadKey();
  pc::Halt(0);
}
