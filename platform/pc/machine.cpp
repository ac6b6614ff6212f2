// The emulated PC as a whole: its configuration, the host it is wired to,
// the pumping of host input into the devices, and the passing of time while
// the program waits or polls.
#include "platform/pc/machine.h"

#include <csignal>
#include <vector>
#include "platform/pc/device_state.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pic.h"

namespace pc {

uint64_t g_machine_waits = 0;
uint64_t g_machine_rest_from = 0;
bool g_devices_settled = false;

namespace {

constexpr int kTickReadsBeforeIdle = 16;
// Input handed over ahead of the program's taking it (a burst a UART's
// interrupt handler queued) spares at most this many idle polls.
constexpr int kMaxInputCredits = 4096;

// Set by RequestEnd, possibly in a signal handler; 0 while none is pending.
volatile std::sig_atomic_t g_end_request = 0;
volatile std::sig_atomic_t g_end_requested_once = 0;

struct MachineState {
  MachineConfig config;
  MachineHost host;
  std::vector<PumpHook> pump_hooks;
  std::vector<PumpHook> end_hooks;
  std::vector<DueHook> due_hooks;
  TerminateHook terminate = nullptr;
  bool pumping = false;
  // The program waited (or took input) since its previous IdlePoll.
  bool waited = true;
  int tick_reads = 0;
  // Inputs handed to the program that its idle polls have not yet passed
  // over: each spares one poll from idling.
  int input_credits = 0;
  // The earliest moment (emulated microseconds) the program said it has
  // something to do (ReleaseTimeSliceUntil); kNever when it said nothing.
  uint64_t rest_until = kNever;
};

MachineState& State() {
  static MachineState state;
  return state;
}

std::vector<DeviceStartProc>& DeviceStarts() {
  static std::vector<DeviceStartProc> procs;
  return procs;
}

// Clears a flag when the scope ends, however it ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

uint64_t Now() { return State().host.clock->Now(); }

// Every wait of the machine goes through here: time may pass and the host
// may bring input only inside it.
void Rest(uint64_t until) {
  ++g_machine_waits;
  g_machine_rest_from = Now();
  State().host.clock->Idle(until);
}

// The earlier of `until` and the next moment a device has something due.
uint64_t WakeBefore(uint64_t until) {
  for (DueHook hook : State().due_hooks) {
    const uint64_t due = hook();
    if (due < until) until = due;
  }
  return until;
}

// Let time pass to the next timer tick (or to host input, or to a device's
// next event, or on the virtual clock to the next scripted event, whichever
// comes first).
void IdleOneTick() {
  Rest(WakeBefore(NextTickAt(Now())));
}

// An idle poll's rest: one tick, or up to the program's next deadline when
// it gave one and the clock lets it rest that long.
void IdleRest() {
  MachineState& s = State();
  HostClock* clock = s.host.clock;
  const uint64_t tick = NextTickAt(clock->Now());
  const uint64_t until = s.rest_until != kNever && s.rest_until > tick && clock->RestsPastTicks()
                             ? s.rest_until
                             : tick;
  Rest(WakeBefore(until));
}

}  // namespace

DeviceAtStart::DeviceAtStart(DeviceStartProc proc) { DeviceStarts().push_back(proc); }

void MachineStart(const MachineConfig& config, const MachineHost& host) {
  MachineState& s = State();
  s.config = config;
  s.host = host;
  s.pump_hooks.clear();
  s.end_hooks.clear();
  s.due_hooks.clear();
  s.terminate = nullptr;
  s.pumping = false;
  g_end_request = 0;
  g_end_requested_once = 0;
  s.waited = true;
  s.tick_reads = 0;
  s.input_credits = 0;
  s.rest_until = kNever;
  g_devices_settled = false;

  IoBusReset();
  VideoReset(s.config);
  TextWindowReset();
  KeyboardReset();
  TimerReset();
  HeapReset(s.config.heap_bytes);
  ProcessReset();
  DosFilesReset();
  InterruptsReset();
  PicReset();
  FossilDriverReset();
  UartsReset();
  for (DeviceStartProc proc : DeviceStarts()) proc();
}

void MachineDetach() {
  State().host = MachineHost{};
  State().pump_hooks.clear();
  State().end_hooks.clear();
  State().due_hooks.clear();
}

const MachineConfig& Config() { return State().config; }
const MachineHost& Host() { return State().host; }

bool RequestEnd(int code) {
  const bool again = g_end_requested_once != 0;
  g_end_requested_once = 1;
  g_end_request = code;
  return again;
}

void Pump() {
  MachineState& s = State();
  if (s.pumping || s.host.clock == nullptr) return;
  // Outside any pumping, so that the end's own waits still pump the devices.
  if (g_end_request != 0) {
    const int code = g_end_request;
    g_end_request = 0;
    Halt(code);
  }
  {
    FlagScope scope(s.pumping);
    if (s.host.keys != nullptr) {
      uint16_t key;
      while (KeyboardCount() < kKeyboardSlots && s.host.keys->Take(&key)) KeyboardPush(key);
    }
    // A hook may add hooks; index rather than iterate.
    for (size_t i = 0; i < s.pump_hooks.size(); ++i) s.pump_hooks[i]();
    if (TakeScreenChanged() && s.host.screen != nullptr) s.host.screen->ScreenChanged();
  }
  // Every pump is an instruction boundary: the requests the devices raised
  // are served now, while interrupts are enabled.
  DispatchInterrupts();
}

void IdlePoll() {
  MachineState& s = State();
  if (s.host.clock == nullptr) return;
  if (s.input_credits > 0) --s.input_credits;
  else if (!s.waited) IdleRest();
  s.rest_until = kNever;
  s.waited = false;
  s.tick_reads = 0;
  Pump();
}

void WaitUntil(uint64_t until) {
  MachineState& s = State();
  if (s.host.clock == nullptr) return;
  s.waited = true;
  s.tick_reads = 0;
  Pump();
  while (Now() < until) {
    Rest(WakeBefore(until));
    Pump();
  }
}

void NoteInputTaken() {
  State().waited = true;
  State().tick_reads = 0;
}

void NoteInputArrived() { State().waited = true; }

void ReleaseTimeSliceUntil(uint32_t base_tick, uint32_t ticks) {
  MachineState& s = State();
  if (s.host.clock == nullptr) return;
  const uint64_t at = MomentAfterTicks(s.host.clock->Now(), base_tick, ticks);
  if (at < s.rest_until) s.rest_until = at;
}

void NoteInputQueued() {
  MachineState& s = State();
  if (s.input_credits < kMaxInputCredits) ++s.input_credits;
  s.tick_reads = 0;
}

void NoteTickRead() {
  MachineState& s = State();
  if (s.host.clock == nullptr) return;
  if (++s.tick_reads > kTickReadsBeforeIdle) {
    s.tick_reads = 0;
    IdleOneTick();
  }
}

void Trace(const std::string& event) {
  if (State().host.trace != nullptr) State().host.trace->Event(event);
}

void AddPumpHook(PumpHook hook) { State().pump_hooks.push_back(hook); }
void AddEndHook(PumpHook hook) { State().end_hooks.push_back(hook); }
void AddDueHook(DueHook hook) { State().due_hooks.push_back(hook); }
void SetTerminateHook(TerminateHook hook) { State().terminate = hook; }

// For the end of the program (dos_process.cpp).
void RunEndHooks() {
  MachineState& s = State();
  for (size_t i = 0; i < s.end_hooks.size(); ++i) s.end_hooks[i]();
  for (const ComPortConfig& port : s.config.com)
    if (port.link != nullptr) port.link->Finish();
}

TerminateHook CurrentTerminateHook() { return State().terminate; }

}  // namespace pc
