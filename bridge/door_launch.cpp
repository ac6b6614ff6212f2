/*
 * Settles what a door is started with, from the command line, the drop file and the sysop's
 * settings: its node, link, console, file paths and program. The functions keep no state between
 * calls; they return a choice or change what the caller passes in, and choices that cannot stand
 * throw SetupError. Some results feed others: ChooseConsole needs the node's number, ChooseLink
 * passes its link through WithCallerOptions, and CheckConsoleBesideLink compares the descriptor
 * from LockConsoleTerminal with the link.
 */
#include "bridge/door_launch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bridge/setup_error.h"
#include "platform/host/terminal_line.h"

namespace bridge {

void ParseNodeOption(const std::string& text, LaunchOptions* options) {
  if (text == "free") {
    options->free_node = true;
    return;
  }
  // At most three digits reach stoi, so it can neither overflow nor throw; other text becomes 0
  // and fails the range test below, as 256 does.
  bool digits = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
  int n = digits ? std::stoi(text) : 0;
  if (n < 1 || n > 255) throw SetupError("--node " + text + ": expected a node number 1 to 255, or free");
  options->node = n;
}

int ChooseNode(const LaunchOptions& options, const DropInfo& drop) {
  if (options.node) {
    // The range is tested here too, since the field can be set without ParseNodeOption.
    if (*options.node < 1 || *options.node > 255)
      throw SetupError("--node " + std::to_string(*options.node) + ": out of range 1 to 255");
    return *options.node;
  }
  if (drop.node) return *drop.node;
  if (drop.kind == DropKind::DorInfoDef) return 1;
  throw SetupError(drop.file + ":" + std::to_string(drop.node_line) +
                   ": node number: missing (the file ends before it); give --node N");
}

std::string WithCallerOptions(const std::string& link, const std::string& caller, bool serial_line) {
  std::vector<std::string> names;
  // Collects the option names after each comma, without their values: "stdio,del=bs,utf8" gives
  // del and utf8. The link's kind, before the first comma, is not among them.
  for (size_t start = link.find(','); start != std::string::npos;) {
    const size_t next = link.find(',', start + 1);
    const std::string option = link.substr(start + 1, next == std::string::npos ? next : next - start - 1);
    names.push_back(option.substr(0, option.find('=')));
    start = next;
  }
  auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  std::string with = link;
  if (caller == "utf8") {
    for (const char* option : {"utf8", "home", "del=bs"}) {
      const std::string text(option);
      // Names alone are compared, so a link with its own del= value keeps it and gets no second
      // one.
      if (!has(text.substr(0, text.find('=')).c_str())) with += "," + text;
    }
  } else if (caller == "auto") {
    const std::string kind = link.substr(0, link.find(','));
    const bool socket_or_stdio = kind == "stdio" || kind.rfind("fd:", 0) == 0 ||
                                 kind.rfind("tcp:", 0) == 0 || kind.rfind("tcp-listen:", 0) == 0;
    // A serial descriptor is written fd:N just like a socket, so only the flag tells them apart. A
    // telnet option, with or without a value, lets detect in on any kind of link.
    if ((socket_or_stdio && !serial_line) || has("telnet")) {
      if (!has("utf8") && !has("detect")) with += ",detect";
    }
  }
  return with;
}

std::optional<std::string> ChooseLink(const LaunchOptions& options, const DropInfo& drop,
                                      const SysopSettings& settings) {
  // This comes before the options are looked at: a local session has no link even when --link or
  // the settings name one.
  if (drop.line == CallerLine::Local) return std::nullopt;
  std::string link;
  if (options.link)
    link = *options.link;
  else if (!settings.link.empty())
    link = settings.link;
  else if (drop.line == CallerLine::Socket)
    // The BBS negotiated telnet on the socket already.
    link = "fd:" + std::to_string(drop.handle) + ",telnet=passive";
  else if (drop.line == CallerLine::Serial)
    link = "fd:" + std::to_string(drop.handle);
  else
    link = "stdio";
  // --caller wins over --utf8, and that over the settings. The last argument is true only for a
  // link built above from the drop file's serial handle. A socket with handle 5 and caller auto
  // ends as "fd:5,telnet=passive,detect".
  link = WithCallerOptions(link, options.caller.value_or(options.utf8 ? "utf8" : settings.caller),
                           drop.line == CallerLine::Serial && !options.link && settings.link.empty());
  std::string program = options.program.value_or(settings.program);
  if (program == "uart") {
    // The emulated chip sits where the configuration tells the door to look.
    if (settings.uart_base != 0) {
      // A base of 0x3F8 is written ",base=0x03F8"; a base or irq of 0 adds nothing.
      char base[32];
      std::snprintf(base, sizeof base, ",base=0x%04X", static_cast<unsigned>(settings.uart_base));
      link += base;
    }
    if (settings.uart_irq != 0) link += ",irq=" + std::to_string(settings.uart_irq);
  }
  return link;
}

std::string ChooseConsole(const LaunchOptions& options, int node, const char* environment_value) {
  if (options.console_dir) {
    if (options.console)
      throw SetupError("--console " + *options.console + " and --console-dir: the door has one console");
    return "listen:" + *options.console_dir + "/node" + std::to_string(node) + ".sock";
  }
  if (options.console) return *options.console;
  // An empty variable counts as one that is not set.
  if (environment_value != nullptr && *environment_value != '\0') return environment_value;
  return "none";
}

int LockConsoleTerminal(const std::string& console) {
  std::string path;
  if (console == "tty") {
    // The first of the three that is a terminal with a name is taken, so a redirected output still
    // leaves input or error to find it by.
    for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
      const char* name = isatty(fd) ? ttyname(fd) : nullptr;
      if (name != nullptr) {
        path = name;
        break;
      }
    }
    if (path.empty()) throw SetupError("--console tty: no terminal on standard output, input or error");
  } else if (!console.empty() && console[0] == '/') {
    path = console;
  } else {
    return -1;
  }
  const std::string shown = host::EscapedForTerminal(path);
  // O_NOCTTY keeps the terminal from becoming the launcher's controlling one, and O_NONBLOCK keeps
  // open from waiting for a carrier. With O_CLOEXEC the descriptor reaches the door only if it is
  // listed in DoorCommand::inherited, for which RunDoor clears the flag.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw SetupError(shown + ": cannot open the console's terminal: " + std::strerror(errno));
  if (!isatty(fd)) {
    close(fd);
    throw SetupError(shown + ": the console is not a terminal");
  }
  // The lock belongs to the open file, not the process, so the door's inherited copy holds it
  // after the launcher closes its own. LOCK_NB fails at once instead of waiting for the other door
  // to end.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (e == EWOULDBLOCK)
      throw SetupError(shown + ": another door's console is on this terminal; give this one --console none or --console-dir DIR");
    throw SetupError(shown + ": cannot lock the console's terminal: " + std::strerror(e));
  }
  return fd;
}

void CheckConsoleBesideLink(int terminal_lock, const std::optional<std::string>& link) {
  if (terminal_lock < 0 || !link) return;
  if (*link != "stdio" && link->rfind("stdio,", 0) != 0) return;
  struct stat console_terminal {};
  if (fstat(terminal_lock, &console_terminal) != 0) return;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat caller_side {};
    // Device numbers are compared, not paths, so a terminal opened through a symbolic link still
    // matches; a pipe or plain file is passed over.
    if (fstat(fd, &caller_side) == 0 && S_ISCHR(caller_side.st_mode) &&
        caller_side.st_rdev == console_terminal.st_rdev)
      throw SetupError("the door's local screen and the caller's link (stdio) are on one terminal, " +
                       host::EscapedForTerminal(ttyname(fd) ? ttyname(fd) : "standard input or output") +
                       "; give the console a terminal of its own, --console-dir DIR or --console none");
  }
}

namespace {

// An empty path stays empty, so a setting without a value does not turn into the base directory.
std::string Anchored(const std::string& path, const std::string& base) {
  return path.empty() || path.front() == '/' ? path : base + "/" + path;
}

// A link setting's files: the script, pty or serial path and out=FILE.
std::string AnchoredLink(const std::string& link, const std::string& base) {
  std::string out;
  size_t start = 0;
  // Only the first part can be a kind with a path, and only later ones an out=. With base /bbs,
  // "script:a.txt,out=b.txt" becomes "script:/bbs/a.txt,out=/bbs/b.txt". The <= keeps an empty
  // part after a trailing comma.
  for (bool first = true; start <= link.size(); first = false) {
    size_t comma = link.find(',', start);
    if (comma == std::string::npos) comma = link.size();
    std::string part = link.substr(start, comma - start);
    for (const char* kind : first ? std::vector<const char*>{"script:", "pty:", "serial:"}
                                  : std::vector<const char*>{"out="}) {
      const std::string prefix(kind);
      if (part.rfind(prefix, 0) == 0) part = prefix + Anchored(part.substr(prefix.size()), base);
    }
    out += (first ? "" : ",") + part;
    start = comma + 1;
  }
  return out;
}

}  // namespace

void AnchorRelativePaths(std::map<std::string, std::string>* env, const std::string& base) {
  // A console value is changed only after "listen:", whose seven characters substr(7) skips; tty
  // and none are not paths and stay.
  for (auto& [name, value] : *env) {
    if (name == "VANTOREL_KEYS" || name == "VANTOREL_TRACE" || name == "VANTOREL_SCREEN" ||
        name.rfind("VANTOREL_DRIVE_", 0) == 0)
      value = Anchored(value, base);
    else if (name == "VANTOREL_CONSOLE" && value.rfind("listen:", 0) == 0)
      value = "listen:" + Anchored(value.substr(7), base);
    else if (name.rfind("VANTOREL_COM", 0) == 0)
      value = AnchoredLink(value, base);
  }
}

std::string DoorProgram(const std::string& which, const std::string& launcher_dir) {
  std::string name = "vantorel-" + which;
  if (!launcher_dir.empty()) {
    std::string beside = launcher_dir + "/" + name;
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  // Without a slash in the name, execvpe in RunDoor looks it up in PATH.
  return name;
}

}  // namespace bridge
