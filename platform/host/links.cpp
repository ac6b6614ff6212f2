// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/host/links.h"
namespace host {
std::unique_ptr<pc::SerialLink> OpenLink(int, const std::string&, pc::ComPortConfig*, std::string*) { std::abort(); }
}
