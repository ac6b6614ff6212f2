// vantorel-door: the door as a BBS starts it today, from a drop file. It lays
// out the node's DOS tree in the state directory, writes the node's records,
// starts the door there, waits for it and logs its pages as they end.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bridge/door_child.h"
#include "bridge/door_launch.h"
#include "bridge/node_records.h"
#include "bridge/node_tree.h"
#include "bridge/page_journal.h"
#include "bridge/page_log.h"
#include "bridge/record_file.h"
#include "bridge/setup_error.h"
#include "platform/host/console/alert_program.h"
#include "platform/host/console/command_words.h"
#include "platform/host/terminal_line.h"

// Launch settles the drop file, node, settings and link first, then writes the node's records and
// builds the child's environment. That environment carries drives, link and console socket to the
// door, so it must be complete before RunDoor. A SetupError up to that point ends in main with
// kSetupErrorExit. Once the door has returned, its own exit code is the result, even when the page
// log fails with a SetupError.
extern char** environ;

namespace {

// readlink does not terminate the path, so the string is built from the length it returns.
// /usr/bin/vantorel-door yields /usr/bin; a failed read yields an empty string.
std::string LauncherDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

// A word of the page-alert command line that stands for `text` as it is.
std::string QuotedWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int Launch(const bridge::LaunchOptions& options) {
  using namespace bridge;
  DropInfo drop = ReadDropFile(options.drop_file);
  const std::string state_dir = options.state_dir.value_or(DefaultStateDirectory());
  // Before any node's tree is touched: a page log that cannot be used
  // stops the start.
  auto check_state = [&state_dir] {
    CheckPageLog(NodeTree::PrepareStateDirectory(state_dir) + "/pages.log");
  };
  std::unique_ptr<NodeTree> tree;
  if (options.free_node) {
    check_state();
    std::vector<std::string> passed_over;
    tree = NodeTree::FirstFree(state_dir, &passed_over);
    for (const std::string& problem : passed_over)
      std::fprintf(stderr, "vantorel-door: %s; passed over\n", host::EscapedForTerminal(problem).c_str());
  }
  int node = tree ? tree->Node() : ChooseNode(options, drop);
  SysopSettings settings = LoadSysopSettings(options.config_file, node);
  if (options.program) settings.program = *options.program;
  std::optional<std::string> link = ChooseLink(options, drop, settings);
  if (link && !options.link && settings.link.empty()) CheckHandle(drop);

  if (!tree) {
    check_state();
    tree = std::make_unique<NodeTree>(state_dir, node);
  }
  // With the web console's address the door is given vantorel-web in front
  // of the command, so the door's own check at start would see only that:
  // the command itself is checked here, from the door's directory (a
  // relative name, an empty PATH entry), as the door would check it.
  if (!settings.on_page.empty() && !settings.web_url.empty()) {
    std::vector<std::string> words;
    std::string problem;
    bool usable = host::console::SplitCommandWords(settings.on_page, &words, &problem);
    if (usable) {
      const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (here < 0 || chdir(tree->DoorDir().c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        if (here >= 0) close(here);
        throw SetupError(tree->DoorDir() + ": cannot check the page alert's command from there: " + reason);
      }
      usable = host::console::FindAlertProgram(words[0], std::getenv("PATH"), &problem);
      const bool back = fchdir(here) == 0;
      close(here);
      if (!back) throw SetupError(std::string("cannot go back to the working directory: ") + std::strerror(errno));
    }
    if (!usable) throw SetupError("VANTOREL_ON_PAGE=" + settings.on_page + ": " + problem);
  }
  // What a launcher killed while writing the records left beside them; the
  // node's lock keeps any other launcher out of this tree.
  RemoveTemporaryLeftovers(tree->Root() + "/BBS", "CONFIG." + std::to_string(node) + ".");
  RemoveTemporaryLeftovers(tree->DoorDir(), "KVDOOR." + std::to_string(node) + ".");
  const std::string console = ChooseConsole(options, node, std::getenv("VANTOREL_CONSOLE"));
  const int terminal_lock = LockConsoleTerminal(console);
  CheckConsoleBesideLink(terminal_lock, link);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  NodeDirectories dirs;
  if (!settings.capture_directory.empty()) {
    MakePrivateDirectory(settings.capture_directory);
    env["VANTOREL_DRIVE_D"] = settings.capture_directory;
    dirs.capture = "D:\\";
  }
  NodeConfigRecord config = MakeNodeConfig(settings, dirs, drop.com_port);
  DoorInfoRecord door = MakeDoorInfo(drop, settings);
  WriteFileAtomically(tree->ConfigFile(), config.bytes, sizeof config.bytes, 0600);
  WriteFileAtomically(tree->DoorFile(), door.bytes, sizeof door.bytes, 0600);
  PageJournal journal(tree->PageJournal(), tree->PageLog(), node);

  env["VANTOREL_DRIVE_C"] = tree->Root();
  env["SYSTEM"] = "C:\\BBS\\";
  if (link) env["VANTOREL_COM" + std::to_string(drop.com_port)] = *link;
  if (options.console_dir) MakePrivateDirectory(*options.console_dir);
  env["VANTOREL_CONSOLE"] = console;
  env["VANTOREL_PAGE_REPORT"] = std::to_string(journal.DoorFd());
  if (!settings.on_page.empty()) {
    env["VANTOREL_ON_PAGE"] = settings.on_page;
    env["VANTOREL_ON_PAGE_TIMEOUT"] = std::to_string(settings.on_page_timeout);
  }
  // With the web console's address, vantorel-web first puts the page's
  // one-tap link into the command's environment (VANTOREL_PAGE_URL).
  const std::string web_program = LauncherDirectory() + "/vantorel-web";
  if (!settings.on_page.empty() && !settings.web_url.empty() && access(web_program.c_str(), X_OK) == 0)
    env["VANTOREL_ON_PAGE"] = QuotedWord(web_program) + " --page-link --state " +
                              QuotedWord(state_dir) + " --url " + QuotedWord(settings.web_url) + " -- " +
                              settings.on_page;

  char here[PATH_MAX];
  if (getcwd(here, sizeof here) != nullptr) AnchorRelativePaths(&env, here);

  DoorCommand command;
  command.program = DoorProgram(settings.program, LauncherDirectory());
  command.args = {std::to_string(node)};
  command.directory = tree->DoorDir();
  command.environment = std::move(env);
  // The door holds the node's lock and the terminal's as long as it runs,
  // also when the launcher is gone.
  command.inherited = {tree->LockFd(), journal.DoorFd()};
  if (terminal_lock >= 0) command.inherited.push_back(terminal_lock);
  DoorWatch watch;
  watch.wake_fd = journal.WakeFd();
  watch.woken = [&journal] {
    journal.Drain();
    journal.LogEnded();
  };
  int code = RunDoor(command, watch);
  journal.LogRest(code);
  if (terminal_lock >= 0) close(terminal_lock);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit makes a write of the records fail, which is an error
  // like any other, rather than killing the launcher half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  bridge::LaunchOptions options;
  CLI::App app{"Run the Vantorel pager door for a caller that a BBS hands over with a drop file.",
               "vantorel-door"};
  app.set_version_flag("--version", std::string("vantorel-door ") + VANTOREL_VERSION);
  app.add_option("DROPFILE", options.drop_file, "DOOR32.SYS, DOOR.SYS or DORINFOn.DEF")
      ->required()
      ->type_name("FILE");
  app.add_option("--state", options.state_dir,
                 "state directory (default $XDG_STATE_HOME/vantorel or ~/.local/state/vantorel)")
      ->type_name("DIR");
  app.add_option("--config", options.config_file,
                 std::string("the sysop's configuration (default ") + bridge::kDefaultConfigPath +
                     " when it exists)")
      ->type_name("FILE");
  app.add_option("--program", options.program, "the door's serial back end")
      ->check(CLI::IsMember({"fossil", "uart"}));
  app.add_option("--link", options.link,
                 "the caller's link instead of the drop file's, any VANTOREL_COMn value "
                 "(stdio, tcp:127.0.0.1:PORT, serial:DEVICE, fd:N,telnet, ...)")
      ->type_name("SETTING");
  auto* caller = app.add_option("--caller", options.caller,
                                "the caller's terminal: auto (asked before the door starts, the "
                                "default), cp437 (a BBS terminal, as it is) or utf8")
                     ->check(CLI::IsMember({"auto", "cp437", "utf8"}));
  app.add_flag("--utf8", options.utf8, "the same as --caller utf8 (utf8,home,del=bs)")->excludes(caller);
  std::string node_text;
  app.add_option("--node", node_text,
                 "node number instead of the drop file's (1 to 255), or free: the lowest not running")
      ->type_name("N|free");
  app.add_option("--console-dir", options.console_dir,
                 "serve the sysop's console on DIR/node<N>.sock")
      ->type_name("DIR");
  app.add_option("--console", options.console,
                 "tty: the door's local screen in this terminal (default none: the terminal is left alone)")
      ->check(CLI::IsMember({"tty", "none"}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vantorel-door: %s (see --help)\n", host::EscapedForTerminal(e.what()).c_str());
    return bridge::kSetupErrorExit;
  }
  try {
    if (!node_text.empty()) bridge::ParseNodeOption(node_text, &options);
    return Launch(options);
  } catch (const bridge::SetupError& e) {
    std::fprintf(stderr, "vantorel-door: %s\n", host::EscapedForTerminal(e.what()).c_str());
    return bridge::kSetupErrorExit;
  }
}
