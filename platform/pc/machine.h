// The emulated PC as a whole: what is plugged in, how host input reaches the
// devices, and how time passes while the program waits or polls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/pc/host_interfaces.h"
#include "platform/pc/video_bios.h"

namespace pc {

constexpr int kComPorts = 8;

struct ComPortConfig {
  SerialLink* link = nullptr;  // nullptr: nothing plugged in, no UART there
  std::string uart = "16550a";  // 16550a, 16550, 16450, 8250b
  uint16_t base = 0;            // 0: the address of the machine's layout
  int irq = -1;                 // -1: the IRQ of the machine's layout
  // The FOSSIL driver's port runs at this rate whatever the program asks
  // (a driver with a locked port rate); 0: the program sets the rate.
  uint32_t locked_rate = 0;
};

struct MachineConfig {
  std::vector<std::string> args;         // the command line after the program name
  std::vector<std::string> environment;  // NAME=value
  Adapter video = Adapter::Vga;
  int rows = 25;
  int cursor_col = 1, cursor_row = 1;  // where the BBS left the cursor
  size_t heap_bytes = 300000;
  bool fossil_resident = true;
  // The UART build's PC: a UART on every COM port that has a link. Such a PC
  // loads no FOSSIL driver (fossil_resident false), which would take the
  // ports' bytes away from the UARTs.
  bool uarts = false;
  bool machine_ps2 = false;
  ComPortConfig com[kComPorts];
  // The host directory that each DOS drive A: ... Z: stands for; empty: the
  // drive does not exist.
  std::string drives[26];
};

// The host bindings the PC is wired to. Only clock, files and exit_process
// are required.
struct MachineHost {
  HostClock* clock = nullptr;
  HostFileSystem* files = nullptr;
  KeySource* keys = nullptr;
  ScreenSink* screen = nullptr;
  TraceSink* trace = nullptr;
  ActivitySink* activity = nullptr;
  // Host actions at every end of the program, after the exit chain (screen
  // dump, trace "exit N"); the program then exits with the code.
  void (*at_end)(int code) = nullptr;
  // The program's standard error: the run-time error report is said there
  // once the host's end actions have put its terminal back.
  void (*error_line)(const std::string& line) = nullptr;
  // The process ends with the exit code; never returns.
  void (*exit_process)(int code) = nullptr;
};

// Power on: every device in its start state (blank screen in 07h, cursor at
// cursor_col/cursor_row with scan lines 6-7, window = whole screen, empty
// keyboard buffer, heap free, ports as the BBS left them).
void MachineStart(const MachineConfig& config, const MachineHost& host);
const MachineConfig& Config();
const MachineHost& Host();

// Move host input that is due into the devices (keys into the keyboard
// buffer, caller bytes into the serial devices) and let the devices make
// progress (transmitters drain into their links). Cheap when nothing is due.
void Pump();

// A device's poll found nothing to do. When the program has not waited since
// its previous such poll, time passes up to the next timer tick (on the
// virtual clock: or to the next scripted event, if sooner); the host blocks
// meanwhile instead of spinning. Then Pump().
void IdlePoll();

// Let time pass until emulated time `until` (microseconds since start),
// pumping the devices as host input comes in.
void WaitUntil(uint64_t until);

// A device handed input to the program (a key, a received byte): the next
// IdlePoll lets no time pass, so a program that is busy taking input is not
// slowed down to one byte per tick.
void NoteInputTaken();
// A device handed input to the program that the program keeps for later (a
// received character that an interrupt handler puts in its queue): the
// program will take such inputs one by one between its polls, so each one
// spares one IdlePoll from letting time pass.
void NoteInputQueued();

// A device took host input that the program has not looked at yet (bytes a
// pump moved into the FOSSIL driver's buffer). The program's last look may
// have come just before, so the next IdlePoll lets no time pass: the input
// is seen at once, not a tick later.
void NoteInputArrived();

// The program will have something to do once `ticks` timer ticks have
// passed since the tick count was `base_tick` (a count it read less than a
// day ago): a deadline it keeps, such as a time limit or a refresh of what
// it shows. Until then, unless input comes, its polls find nothing. Calls
// before the next IdlePoll add up to the earliest such moment. On a clock that follows the
// host's time that IdlePoll may then let time pass up to that tick instead
// of one tick, as a DOS program that releases its time slice lets the
// machine rest; devices with something due still wake it at their time. The
// virtual clock keeps moving by at most one tick per poll.
void ReleaseTimeSliceUntil(uint32_t base_tick, uint32_t ticks);

// The tick count was read. A program that reads it over and over without
// waiting or polling anything else (a time-out loop over memory) sees time
// pass: after 16 such reads the next one lets time pass to the next tick.
void NoteTickRead();

// A device event for the trace (no-op without VANTOREL_TRACE).
void Trace(const std::string& event);

// Devices outside the PC's core (a UART, an interrupt controller) put a
// static DeviceAtStart object in their source file; MachineStart runs its
// procedure after the core devices are in their start state, every time, so
// the device can reset itself and add its pump hooks, end hooks and ports.
using DeviceStartProc = void (*)();
struct DeviceAtStart {
  explicit DeviceAtStart(DeviceStartProc proc);
};

// Devices that need pumping register here once at MachineStart.
using PumpHook = void (*)();
void AddPumpHook(PumpHook hook);
// Devices that must push out pending work at the end of the program.
void AddEndHook(PumpHook hook);
// Devices whose work falls due at a moment of emulated time (a character on
// a paced line done, a receiver time-out) register here once at MachineStart:
// the hook answers that moment (microseconds, kNever for none), and every
// wait and idle poll wakes by then, so the device is pumped on time.
using DueHook = uint64_t (*)();
void AddDueHook(DueHook hook);

// The host was told to end the program (a signal from the BBS). The end comes
// at the next point where the PC pumps, as an ordinary end of the program
// with this exit code (exit chain, devices, links, screen dump, trace). Safe to
// call from a signal handler; returns whether an end was already requested.
bool RequestEnd(int code);

// Tests replace the final process exit (after the exit chain and the host's
// end actions) with their own hook, which must not return normally.
using TerminateHook = void (*)(int code);
void SetTerminateHook(TerminateHook hook);

}  // namespace pc
