// DOS process services: arguments, environment, the exit chain, the end of
// the program, and the run-time error report.
#pragma once
#include <string>
#include <string_view>

namespace pc {

int ParamCount();
std::string ParamStr(int index);  // 1-based; empty beyond ParamCount()
std::string GetEnv(std::string_view name);

using ExitProc = void (*)();
// Add a procedure to the exit chain; the chain runs at every end of the
// program, the procedure added last first.
void AddExitProc(ExitProc proc);

// End the program with this exit code: the exit chain, then the host's ends
// (links finished, VANTOREL_SCREEN, trace "exit N", terminal restored).
[[noreturn]] void Halt(int code);

// A line for the program's standard error (as DOS's standard error device,
// which a BBS may log), said at the end of the program once the host's end
// actions have put its terminal back, so that it is neither drawn over nor
// lost with the screen. Lines are said in the order given.
void ErrorOutputLine(std::string_view line);

// The run-time error report: "Runtime error N at PLACE." on the local screen
// (through the text window) and on standard error, then Halt(N). The place
// names a file as the program gave it, which may come from a record: the
// host shows its control bytes escaped.
[[noreturn]] void RunError(int code, std::string_view place);


}  // namespace pc
