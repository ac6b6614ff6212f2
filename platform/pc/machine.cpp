// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/machine.h"
namespace pc {
void MachineStart(const MachineConfig&, const MachineHost&) { std::abort(); }
const MachineConfig& Config() { std::abort(); }
const MachineHost& Host() { std::abort(); }
void Pump() { std::abort(); }
void IdlePoll() { std::abort(); }
void WaitUntil(uint64_t) { std::abort(); }
void Trace(const std::string&) { std::abort(); }
void AddPumpHook(PumpHook) { std::abort(); }
void AddEndHook(PumpHook) { std::abort(); }
void SetTerminateHook(TerminateHook) { std::abort(); }
}
