// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/host/terminal_view.h"
namespace host {
std::unique_ptr<TerminalView> TerminalView::Open(const std::string&, std::string*) { std::abort(); }
}
