// What the launcher decides before it starts the door: the node, the
// caller's link, the door's environment. Kept apart from the program's
// main so that each choice can be tested on its own.
#pragma once
#include <map>
#include <optional>
#include <string>

#include "bridge/drop_file.h"
#include "bridge/sysop_config.h"

namespace bridge {

struct LaunchOptions {
  std::string drop_file;
  std::optional<std::string> state_dir, config_file, program, link, console_dir;
  std::optional<std::string> console;  // --console tty|none
  std::optional<int> node;
  bool free_node = false;  // --node free: the lowest node not running
  bool utf8 = false;       // --utf8: the same as --caller utf8
  std::optional<std::string> caller;  // --caller auto|cp437|utf8
};

// The link options for the caller's terminal (`caller`: auto, cp437, utf8)
// added to LINK: auto finds the terminal out (detect) on a socket, telnet
// or standard input and output, utf8 is utf8,home,del=bs, cp437 is the link
// as it is. Options the link names already are not added again, and a link
// that says utf8 or detect itself is not asked about. `serial_line`: LINK is
// the descriptor of a serial line the drop file names.
std::string WithCallerOptions(const std::string& link, const std::string& caller, bool serial_line);

// "--node" text: a number 1 to 255, or "free". Throws SetupError.
void ParseNodeOption(const std::string& text, LaunchOptions* options);

// The node: --node, else the drop file's, else 1 for a DORINFO.DEF without a
// number. Throws SetupError naming the drop file's line when it has none.
int ChooseNode(const LaunchOptions& options, const DropInfo& drop);

// The VANTOREL_COMn value for the caller, or nullopt for a local session.
std::optional<std::string> ChooseLink(const LaunchOptions& options, const DropInfo& drop,
                                      const SysopSettings& settings);

// The door's VANTOREL_CONSOLE: its console served on the console directory's
// socket; else the terminal view when asked for (--console tty, or a
// VANTOREL_CONSOLE of the launcher's environment); else none, so that doors
// started from a BBS that runs in a terminal leave that terminal alone.
// Throws SetupError for options that contradict each other.
std::string ChooseConsole(const LaunchOptions& options, int node, const char* environment_value);

// A door's terminal view takes its terminal over, so it is the door's alone:
// the terminal (for tty, the launcher's standard output, input or error) is
// locked. Returns the descriptor that holds the lock, for the door to
// inherit, or -1 when the console is no terminal. Throws SetupError when the
// terminal is missing or another door holds it.
int LockConsoleTerminal(const std::string& console);

// The caller on the launcher's standard input and output (a stdio link)
// and the door's terminal view on that same terminal would both read its
// keys and draw on it: refused (SetupError). `terminal_lock`: what
// LockConsoleTerminal returned.
void CheckConsoleBesideLink(int terminal_lock, const std::optional<std::string>& link);

// The door runs in its node's door directory, so the paths of its settings
// that the sysop gave relative to where the launcher started (a key script,
// the trace, the screen file, a console socket, a link's script, pty,
// serial device or out= file, a drive) are made to start at `base`, that
// directory.
void AnchorRelativePaths(std::map<std::string, std::string>* env, const std::string& base);

// The door's program file: vantorel-fossil or vantorel-uart beside the
// launcher itself when it is there, else the name for a PATH search.
std::string DoorProgram(const std::string& which, const std::string& launcher_dir);

}  // namespace bridge
