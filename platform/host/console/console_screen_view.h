// A screen of the console protocol drawn by the terminal view, which draws
// the PC's text screens: the one place where the two meet, so that a
// console knows only the protocol.
#pragma once
#include "platform/host/console/console_protocol.h"
#include "platform/pc/video_bios.h"

namespace host::console {

inline pc::ScreenState ForTerminalView(const ConsoleScreen& s) {
  return pc::ScreenState{s.rows, s.cursor_col, s.cursor_row, s.cursor_shown,
                         s.cursor_start, s.cursor_end, s.cells};
}

}  // namespace host::console
