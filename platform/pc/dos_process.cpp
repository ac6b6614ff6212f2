// DOS process services: the command line, the environment, the exit chain
// and the end of the program.
//
// The end runs in stages: the exit chain (last added first), the devices'
// end hooks and the links, the trace of the exit code, the host's end
// actions, then the process exit. A Halt from inside a later stage (an exit
// procedure that ends the program itself) takes the new exit code and goes on
// with what is left, so no stage runs twice.
#include "platform/pc/dos_process.h"

#include <exception>
#include <vector>
#include "platform/pc/device_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_window.h"

namespace pc {
namespace {

enum class EndStage { Running, ExitChain, Devices, Host, Terminating };

struct ProcessState {
  std::vector<ExitProc> exit_chain;
  EndStage stage = EndStage::Running;
  std::vector<std::string> error_lines;  // for standard error at the end
};

ProcessState& P() {
  static ProcessState p;
  return p;
}

}  // namespace

void ProcessReset() { P() = ProcessState{}; }

int ParamCount() { return static_cast<int>(Config().args.size()); }

std::string ParamStr(int index) {
  if (index < 1 || index > ParamCount()) return "";
  return Config().args[static_cast<size_t>(index - 1)];
}

std::string GetEnv(std::string_view name) {
  for (const std::string& entry : Config().environment) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        std::string_view(entry).substr(0, name.size()) == name)
      return entry.substr(name.size() + 1);
  }
  return "";
}

void AddExitProc(ExitProc proc) {
  if (proc != nullptr) P().exit_chain.push_back(proc);
}

void Halt(int code) {
  ProcessState& p = P();
  // A test's terminate hook came back through an earlier end: a new run.
  if (p.stage == EndStage::Terminating) p.stage = EndStage::Running;
  if (p.stage == EndStage::Running) p.stage = EndStage::ExitChain;
  if (p.stage == EndStage::ExitChain) {
    while (!p.exit_chain.empty()) {
      const ExitProc proc = p.exit_chain.back();
      p.exit_chain.pop_back();
      proc();
    }
    p.stage = EndStage::Devices;
    RunEndHooks();
  }
  if (p.stage == EndStage::Devices) {
    p.stage = EndStage::Host;
    Trace("exit " + std::to_string(code));
    if (Host().at_end != nullptr) Host().at_end(code);
  }
  p.stage = EndStage::Terminating;
  // Said last, once the host's terminal is back to its normal state.
  std::vector<std::string> lines;
  lines.swap(p.error_lines);
  for (const std::string& line : lines) {
    if (Host().error_line != nullptr) Host().error_line(line);
  }
  if (TerminateHook hook = CurrentTerminateHook()) hook(code);
  if (Host().exit_process != nullptr) Host().exit_process(code);
  // A PC wired without a way to end its process cannot go on past its end.
  std::terminate();
}

void ErrorOutputLine(std::string_view line) { P().error_lines.emplace_back(line); }

void RunError(int code, std::string_view place) {
  const std::string report =
      "Runtime error " + std::to_string(code) + " at " + std::string(place) + ".";
  if (WhereX() != 1) WriteLineEnd();
  WriteLine(report);
  ErrorOutputLine(report);
  Halt(code);
}

}  // namespace pc
