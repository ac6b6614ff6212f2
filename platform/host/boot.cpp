// Start of a program: the settings are read and checked, the host bindings
// made, and the PC wired to them and powered on. Everything that can make a
// setting unusable is tried here, before the door starts; the one line on
// standard error and exit code 64 say which.
#include "platform/host/boot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>
#include "platform/host/console/activity_hub.h"
#include "platform/host/console/console_server.h"
#include "platform/host/console/page_alert.h"
#include "platform/host/console/socket_cleanup.h"
#include "platform/host/event_loop.h"
#include "platform/host/host_clocks.h"
#include "platform/host/key_script.h"
#include "platform/host/page_report.h"
#include "platform/host/link/link_setting.h"
#include "platform/host/link/links.h"
#include "platform/host/posix_files.h"
#include "platform/host/screen_dump.h"
#include "platform/host/link/script_parser.h"
#include "platform/host/settings.h"
#include "platform/host/terminal_line.h"
#include "platform/host/text/cp437.h"
#include "platform/host/trace_file.h"
#include "platform/host/view/terminal_view.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/machine.h"
#include "platform/pc/video_bios.h"

extern char** environ;

namespace host {
namespace {

constexpr int kUnusableSetting = 64;

// The host bindings live as long as the process.
struct Bindings {
  Settings settings;
  std::unique_ptr<pc::HostClock> clock;
  std::unique_ptr<pc::HostFileSystem> files;
  std::unique_ptr<TraceFile> trace;
  std::unique_ptr<KeyScript> key_script;
  std::unique_ptr<TerminalView> view;
  bool view_on_own_terminal = false;  // the view draws where standard error goes
  std::unique_ptr<console::ConsoleServer> console_server;
  std::unique_ptr<console::PageAlert> page_alert;
  std::unique_ptr<PageReport> page_report;
  console::ActivityHub activity;
  KeySources keys;
  std::unique_ptr<pc::SerialLink> links[pc::kComPorts];
};

Bindings& B() {
  static Bindings b;
  return b;
}

void ErrorLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// The PC's lines for standard error are code page 437, as its screen is; the
// host's terminal and logs take UTF-8.
void PcErrorLine(const std::string& line) { ErrorLine(PcLineForTerminal(line)); }

[[noreturn]] void Unusable(const std::string& line) {
  if (B().view != nullptr) B().view->Finish();
  if (B().console_server != nullptr) B().console_server->RemoveSocket();
  // A value may hold anything the environment does: still one line, and no
  // control byte for the terminal.
  ErrorLine(EscapedForTerminal(line));
  std::exit(kUnusableSetting);
}

void OpenTrace() {
  const std::string& path = B().settings.trace_file;
  if (path.empty()) return;
  std::string error;
  B().trace = TraceFile::Open(path, B().clock.get(), &error);
  if (B().trace == nullptr) Unusable("VANTOREL_TRACE=" + path + ": " + error);
}

// The screen file must be creatable now, so that the end of the program does
// not find out too late.
void CheckScreenFile() {
  const std::string& path = B().settings.screen_file;
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Unusable("VANTOREL_SCREEN=" + path + ": cannot create: " + std::strerror(errno));
  ::close(fd);
}

void OpenKeyScript() {
  const std::string& path = B().settings.keys_file;
  if (path.empty()) return;
  std::string text, problem;
  if (!ReadScriptFile(path, &text, &problem))
    Unusable("VANTOREL_KEYS=" + path + ": cannot read: " + problem);
  std::vector<ScriptItem> items;
  std::string bad;
  if (!ParseScript(text, true, &items, &bad))
    Unusable("VANTOREL_KEYS=" + path + ": malformed token " + bad);
  B().key_script = std::make_unique<KeyScript>(B().clock.get());
  B().key_script->Append(items);
}

// The console on a Unix socket, for vantorel-console to attach to.
void ListenConsole(const std::string& node) {
  const Settings& s = B().settings;
  console::ServerOptions options;
  options.path = s.console_socket;
  options.node = node;
  if (s.console_group_set) options.group = static_cast<gid_t>(s.console_group);
  std::string error;
  B().console_server = console::ConsoleServer::Listen(std::move(options), &error);
  if (B().console_server == nullptr) Unusable("VANTOREL_CONSOLE=listen:" + s.console_socket + ": " + error);
  // A signal while a listening link still waits for its caller ends the
  // program before it can end in order: the socket goes all the same (this
  // door's own, not what may have taken its path since).
  dev_t dev;
  ino_t ino;
  if (B().console_server->SocketIdentity(&dev, &ino)) console::RemoveSocketOnSignal(s.console_socket, dev, ino);
}

void OpenConsole(const std::string& node) {
  const Settings& s = B().settings;
  const ConsoleMode mode = ConsoleToUse(s, ::isatty(0), ::isatty(1));
  if (mode == ConsoleMode::None) return;
  if (mode == ConsoleMode::Listen) return ListenConsole(node);
  std::string error;
  B().view = TerminalView::Open(mode == ConsoleMode::Device ? s.console_device : "", &error);
  B().view_on_own_terminal = mode != ConsoleMode::Device;
  if (B().view == nullptr) {
    const std::string value = mode == ConsoleMode::Device ? s.console_device : "tty";
    Unusable("VANTOREL_CONSOLE=" + value + ": " + error);
  }
}

void OpenLinks(pc::MachineConfig* config) {
  for (int i = 0; i < pc::kComPorts; ++i) {
    const std::string& setting = B().settings.com[i];
    if (setting.empty()) continue;
    std::string error;
    B().links[i] = OpenLink(i + 1, setting, &config->com[i], &error);
    if (B().links[i] == nullptr)
      Unusable("VANTOREL_COM" + std::to_string(i + 1) + "=" + setting + ": " + error);
    config->com[i].link = B().links[i].get();
  }
}

// The page report that the launcher reads: a regular file it handed over,
// open for writing, kept from the page alert's commands.
void OpenPageReport() {
  const int fd = B().settings.page_report_fd;
  if (fd < 0) return;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  const std::string name = "VANTOREL_PAGE_REPORT=" + std::to_string(fd);
  if (flags < 0 || ::fstat(fd, &st) != 0) Unusable(name + ": not an open descriptor");
  if (!S_ISREG(st.st_mode) || (flags & O_ACCMODE) == O_RDONLY || (flags & O_APPEND) == 0)
    Unusable(name + ": not a regular file open for appending");
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  B().page_report = std::make_unique<PageReport>(fd, B().clock.get(), [] {
    for (const auto& link : B().links)
      if (link != nullptr && !link->Carrier()) return true;
    return false;
  });
}

// The host's part of every end of the program.
void AtEnd(int code) {
  if (B().page_report != nullptr) B().page_report->Ended(code);
  const std::string& screen = B().settings.screen_file;
  if (!screen.empty() && !WriteScreenDump(screen, pc::Screen()))
    std::fprintf(stderr, "VANTOREL_SCREEN=%s: cannot write: %s\n", screen.c_str(),
                 std::strerror(errno));
  if (B().view != nullptr) B().view->Finish();
  if (B().page_alert != nullptr) B().page_alert->ReleaseHeldLines();
  if (B().console_server != nullptr) B().console_server->Ended(code);
  if (B().trace != nullptr && !B().trace->WriteError().empty())
    std::fprintf(stderr, "VANTOREL_TRACE=%s: cannot write: %s\n", B().settings.trace_file.c_str(),
                 B().trace->WriteError().c_str());
}

// The local console's connections and the page alert's commands, served
// whenever the PC pumps.
void ServiceConsole() {
  if (B().console_server != nullptr) B().console_server->Service();
  if (B().page_alert != nullptr) B().page_alert->Service();
}

// The end signal that started the end: its number, who sent it, and by which
// ways it has come (1 straight, 2 relayed by the launcher).
volatile sig_atomic_t end_signal = 0, end_sender = 0, end_ways = 0;

// A BBS ends a door it gives up on with a signal. The program then ends as it
// always does (exit chain, the driver's output, the links left as the BBS
// needs them, screen dump, trace, terminal restored), with 128 + the signal's
// number as exit code, at the next point where the PC pumps. A second signal
// while that end is under way is not held up. The one signal that reaches
// the door both straight and through its launcher (a kill of the whole
// process group, as systemd and BBSes stop a door) is one signal: the
// launcher relays with sigqueue, naming the sender it got it from.
void OnEndSignal(int signal_number, siginfo_t* info, void*) {
  const bool relayed = info != nullptr && info->si_code == SI_QUEUE && info->si_pid == ::getppid();
  const int sender = info == nullptr ? 0 : relayed ? info->si_value.sival_int : info->si_pid;
  const int way = relayed ? 2 : 1;
  if (end_signal == signal_number && end_sender == sender && (end_ways & way) == 0) {
    end_ways = end_ways | way;
    return;
  }
  const bool again = pc::RequestEnd(128 + signal_number);
  if (!again) {
    end_signal = signal_number;
    end_sender = sender;
    end_ways = way;
  }
  WakeWaits();
  if (again) {
    console::RemoveSocketFromSignal();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
}

void CatchEndSignals() {
  EnableWakeFromSignals();
  struct sigaction action {};
  action.sa_sigaction = OnEndSignal;
  action.sa_flags = SA_SIGINFO;
  // One handler at a time: the state of the end is theirs to share.
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction before {};
    // A signal the BBS started the door with ignored stays ignored.
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

[[noreturn]] void ExitProcess(int code) {
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace

void Boot(int argc, char** argv, PcSerial serial) {
  Bindings& b = B();
  std::string error;
  if (!ReadSettings([](const char* name) { return std::getenv(name); }, &b.settings, &error))
    Unusable(error);
  if (!CheckPortNames(environ, &error)) Unusable(error);
  const Settings& s = b.settings;
  if (!CheckUartPlaces(s.com, s.machine_ps2, &error)) Unusable(error);

  b.clock = s.virtual_clock ? MakeVirtualClock(s.virtual_start) : MakeRealClock();
  b.files = MakePosixFileSystem(s.replace_kill);
  OpenTrace();
  CheckScreenFile();
  OpenKeyScript();
  OpenPageReport();

  pc::MachineConfig config;
  for (int i = 1; i < argc; ++i) config.args.push_back(argv[i]);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) config.environment.push_back(*e);
  config.video = s.video;
  config.rows = s.rows;
  config.cursor_col = s.cursor_col;
  config.cursor_row = s.cursor_row;
  config.heap_bytes = s.heap_bytes;
  // A PC set up for the UART build has no FOSSIL driver loaded: the driver
  // would take the caller's bytes away from the UART.
  config.fossil_resident = serial == PcSerial::FossilDriver && s.fossil_resident;
  config.uarts = serial == PcSerial::Uarts;
  config.machine_ps2 = s.machine_ps2;
  for (int d = 0; d < 26; ++d) config.drives[d] = s.drives[d];

  const std::string node = config.args.empty() ? std::string() : config.args[0];
  OpenConsole(node);
  if (!s.on_page.empty())
    b.page_alert = std::make_unique<console::PageAlert>(
        s.on_page, node, b.trace.get(), static_cast<uint64_t>(s.on_page_timeout_s) * 1000);
  // Its lines would land in the middle of the local screen.
  if (b.page_alert != nullptr && b.view != nullptr && b.view_on_own_terminal) b.page_alert->HoldErrorLines();
  // Last: a listening link waits here for its caller.
  OpenLinks(&config);

  if (b.view != nullptr) b.keys.Add(b.view.get());
  if (b.console_server != nullptr) b.keys.Add(b.console_server.get());
  if (b.key_script != nullptr) b.keys.Add(b.key_script.get());
  b.activity.SetServer(b.console_server.get());
  b.activity.SetAlert(b.page_alert.get());
  b.activity.SetReport(b.page_report.get());

  pc::MachineHost host;
  host.clock = b.clock.get();
  host.files = b.files.get();
  host.keys = &b.keys;
  host.screen = b.view != nullptr ? static_cast<pc::ScreenSink*>(b.view.get()) : b.console_server.get();
  host.activity = &b.activity;
  host.trace = b.trace.get();
  host.at_end = AtEnd;
  host.error_line = PcErrorLine;
  host.exit_process = ExitProcess;
  pc::MachineStart(config, host);
  if (b.console_server != nullptr || b.page_alert != nullptr) pc::AddPumpHook(ServiceConsole);
  // From here the PC can end the program in order; until here the terminal
  // view's own handlers restore the terminal.
  CatchEndSignals();
  // The callers' terminals, found out before the door's first byte.
  FindOutCallers(b.links, b.clock.get());
}

}  // namespace host
