// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/dos_process.h"
namespace pc {
int ParamCount() { std::abort(); }
std::string ParamStr(int) { std::abort(); }
std::string GetEnv(std::string_view) { std::abort(); }
void AddExitProc(ExitProc) { std::abort(); }
void Halt(int) { std::abort(); }
void RunError(int, std::string_view) { std::abort(); }
}
