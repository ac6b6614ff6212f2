// The terminal view on ncurses: draws a PC text screen in a host terminal and
// turns the bytes typed there into PC keys. What it draws comes from a
// function, so that it can be driven without the PC.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/view/terminal_view.h"
#include "platform/pc/video_bios.h"

namespace host {

// Drawn at most once per this interval however often the screen changes.
constexpr uint64_t kDrawIntervalUs = 30'000;
// The terminal bell rings at most once per this interval: longer than the
// four tones of a paging step take to start (300 ms), shorter than the step
// (400 ms), so that it rings once per step while the pager's tones sound.
constexpr uint64_t kBellIntervalUs = 350'000;
// An ESC with nothing after it for this long is the Esc key.
constexpr uint64_t kLoneEscUs = 50'000;

struct CursesViewOptions {
  // The screen to draw.
  std::function<pc::ScreenState()> screen;
  // Monotonic microseconds for the drawing and bell rates and the Esc delay;
  // empty: the host's monotonic clock.
  std::function<uint64_t()> now_us;
  // At the end, leave what the screen last showed on the terminal's own
  // screen (the rows that show something, in their colours), as a DOS
  // program's screen stays when it ends.
  bool leave_last_screen = false;
  // A line of its own under the screen, shown on the terminal's last line
  // when the terminal is taller than the screen (empty: none).
  std::function<std::string()> footer = nullptr;
};

// Opens the view on the program's own terminal (device empty) or on the
// terminal device at that path. Only one view can be open at a time. Returns
// nullptr and sets *error when the terminal cannot be used.
std::unique_ptr<TerminalView> OpenCursesView(const std::string& device, CursesViewOptions options,
                                             std::string* error);

}  // namespace host
