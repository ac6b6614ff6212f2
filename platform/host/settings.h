// The VANTOREL_* settings, read once at start. Reading checks every value;
// the first one that cannot be used is reported as one line naming the
// variable and the problem.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include "platform/host/posix_files.h"
#include "platform/pc/host_interfaces.h"
#include "platform/pc/machine.h"

namespace host {

enum class ConsoleMode { Default, Tty, None, Device, Listen };

struct Settings {
  ConsoleMode console = ConsoleMode::Default;
  std::string console_device;  // ConsoleMode::Device
  std::string console_socket;  // ConsoleMode::Listen
  bool console_group_set = false;  // VANTOREL_CONSOLE_GROUP: members may attach too
  unsigned console_group = 0;
  std::vector<std::string> on_page;  // VANTOREL_ON_PAGE split into words; empty: no alert
  int on_page_timeout_s = 60;        // VANTOREL_ON_PAGE_TIMEOUT: the alert's time, then it is stopped
  pc::Adapter video = pc::Adapter::Vga;
  int rows = 25;
  int cursor_col = 1, cursor_row = 1;
  std::string screen_file;  // empty: no screen dump
  std::string keys_file;    // empty: no key script
  std::string trace_file;   // empty: no trace
  int page_report_fd = -1;  // VANTOREL_PAGE_REPORT: where each page's start and end are told
  std::string drives[26];   // host directories (absolute), empty: no drive
  std::string com[pc::kComPorts];  // link settings, empty: nothing plugged in
  bool fossil_resident = true;
  bool machine_ps2 = false;
  size_t heap_bytes = 300000;
  bool virtual_clock = false;
  pc::CivilTime virtual_start;  // 2026-01-01T12:00:00, a Thursday
  // A test hook: kill the process at one step of a file's replacement.
  ReplaceKill replace_kill = ReplaceKill::Never;
};

// Looks a variable up; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

bool ReadSettings(const EnvLookup& env, Settings* settings, std::string* error);

// Every VANTOREL_COMn of the environment ("NAME=value" entries, ending in
// nullptr) names a port of the PC; a VANTOREL_COM9 would be silently ignored.
bool CheckPortNames(const char* const* environment, std::string* error);

// True when a COM setting puts the caller on standard input and output.
bool UsesStdio(const std::string& link_setting);

// The console to open: VANTOREL_CONSOLE as set, or by default tty when
// standard input and output are terminals and no COM port uses stdio (the
// caller would share the terminal), else none.
ConsoleMode ConsoleToUse(const Settings& settings, bool stdin_terminal, bool stdout_terminal);

}  // namespace host
