// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/host/script_parser.h"
namespace host {
bool ParseScript(const std::string&, bool, std::vector<ScriptItem>*, std::string*) { std::abort(); }
}
