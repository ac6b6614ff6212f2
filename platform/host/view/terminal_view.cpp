/*
 * Connects the curses view to the PC's screen through a callback, which calls pc::Screen() anew
 * each time the view asks.
 */
#include "platform/host/view/terminal_view.h"

#include "platform/host/view/view_curses.h"
#include "platform/pc/video_bios.h"

namespace host {

std::unique_ptr<TerminalView> TerminalView::Open(const std::string& device, std::string* error) {
  CursesViewOptions options;
  options.screen = [] { return pc::Screen(); };
  options.leave_last_screen = true;
  return OpenCursesView(device, std::move(options), error);
}

}  // namespace host
