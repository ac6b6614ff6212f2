// vantorel-web: the sysop's console of every node in a browser. It serves
// the page and its files, logs the sysop in (a password, or the one-tap link
// of a page alert) and speaks the console protocol to each door's socket.
// With --set-password it sets the password; with --page-link it is the
// launcher's step before the page-alert command, which then gets the link.
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bridge/node_tree.h"
#include "bridge/sysop_config.h"
#include "web/node_directory.h"
#include "web/page_token.h"
#include "web/password_file.h"
#include "web/web_server.h"
#include "web/web_settings.h"
#include "web/web_site.h"

#ifndef VANTOREL_WEB_FILES
// A build can define its own directory. This one is the fallback of DefaultFilesDir and is also
// shown in the help text.
#define VANTOREL_WEB_FILES "/usr/share/vantorel/web"
#endif
#ifndef VANTOREL_WEB_FONT
// Unlike the page's files, the font is not looked for beside the program: this path holds unless
// the configuration or --font names another.
#define VANTOREL_WEB_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
#endif

namespace {

// Exit status for mistakes in the options or the configuration. Failures of the system or of files
// take Fail's default of 1.
constexpr int kUsage = 64;

// The page's files: beside the program (bin/../share/vantorel/web, as in
// the build and in any prefix it is installed to), else where the package
// puts them.
std::string DefaultFilesDir() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the count it returns.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.find_last_of('/');
    if (slash != std::string::npos) {
      // A program at /opt/v/bin/vantorel-web looks in /opt/v/bin/../share/vantorel/web.
      const std::string dir = exe.substr(0, slash) + "/../share/vantorel/web";
      struct stat st {};
      // The index page decides, not the directory: one without index.html is passed over for the
      // built-in path.
      if (::stat((dir + "/index.html").c_str(), &st) == 0) return dir;
    }
  }
  return VANTOREL_WEB_FILES;
}

// Hands the code back so that a caller can report and leave in one return statement.
int Fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "vantorel-web: %s\n", message.c_str());
  return code;
}

// A line from the terminal without echo, or from standard input when it is
// not a terminal.
bool ReadPassword(std::string* out) {
  // Prompt and echo handling apply to a terminal only, so a script can pipe the password in
  // without either.
  const bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "New password for the web console: ");
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only the echo goes off. The terminal still gathers whole lines, so backspace works, and
    // TCSAFLUSH drops what was typed before the prompt.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // An empty line still counts as read, so the caller has to test for an empty password as well.
  const bool got = static_cast<bool>(std::getline(std::cin, *out));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  // A piped line ending in CR LF would otherwise make the CR part of the password: "abc\r" becomes
  // "abc".
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return got;
}

// --page-link: the page's link goes into the environment, then the
// page-alert command runs in this process.
int PageLink(const std::string& state_dir, const std::string& url, const std::vector<std::string>& command) {
  if (command.empty()) return Fail("--page-link needs the page-alert command after --", kUsage);
  const char* node_text = std::getenv("VANTOREL_PAGE_NODE");
  int node = 0;
  // The node number goes through the parser for socket names, so "7" is read as node7.sock. A
  // result of 0 or less means no link.
  if (node_text) node = web::NodeOfSocketName(std::string("node") + node_text + ".sock");
  web::LinkKey key;
  std::string error;
  // The key is loaded or made last, once there is a node and an address to use it for. If either
  // of those is missing, `error` stays empty and the command runs without a link and without a
  // message.
  if (node > 0 && !url.empty() && web::LoadOrMakeLinkKey(web::LinkKeyPath(state_dir), &key, &error)) {
    const int64_t now = std::time(nullptr);
    std::string base = url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Trailing slashes are gone by now, so an address given with or without one yields the same
    // link. The token carries the node and runs from now for kLinkLifetimeSeconds.
    const std::string link = base + "/link?t=" + web::MakePageToken(key, node, now, now + web::kLinkLifetimeSeconds);
    ::setenv("VANTOREL_PAGE_URL", link.c_str(), 1);
  } else if (!error.empty()) {
    // The alert goes out without its link rather than not at all.
    std::fprintf(stderr, "vantorel-web: no one-tap link: %s\n", error.c_str());
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of `command`, which must stay unchanged until execvp. The
  // cast only meets execvp's signature.
  for (const std::string& w : command) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  // Reached only when execvp failed. 127 is the status a shell gives for a command it cannot find.
  return Fail("cannot start " + command[0] + ": " + std::strerror(errno), 127);
}

}  // namespace

// Three jobs share these options. --page-link branches off before the configuration is read,
// --set-password once settings and state directory are ready, and the server needs the console
// directory as well.
int main(int argc, char** argv) {
  CLI::App app{"The sysop's console of every node, in a browser.", "vantorel-web"};
  app.set_version_flag("--version", std::string("vantorel-web ") + VANTOREL_VERSION);
  // Optional values keep "not given" apart from "given", so an absent option cannot overwrite what
  // the configuration file says.
  std::optional<std::string> config_file, listen, url, tls_cert, tls_key, console_dir, state_dir, password_file,
      files_dir, font_file;
  bool set_password = false, page_link = false;
  std::vector<std::string> command;
  app.add_option("--config", config_file,
                 std::string("the sysop's configuration, its [web] table (default ") + bridge::kDefaultConfigPath +
                     " when it exists)")
      ->type_name("FILE");
  app.add_option("--listen", listen, "address and port to listen on (default 127.0.0.1:8023)")->type_name("ADDR:PORT");
  app.add_option("--url", url, "the address browsers use, e.g. https://bbs.example.org (the origin allowed, the links)")
      ->type_name("URL");
  app.add_option("--tls-cert", tls_cert, "TLS certificate chain (PEM); with --tls-key, TLS of its own")->type_name("FILE");
  app.add_option("--tls-key", tls_key, "TLS private key (PEM)")->type_name("FILE");
  app.add_option("--console-dir", console_dir, "the directory of the doors' console sockets (the launcher's)")
      ->type_name("DIR");
  app.add_option("--state", state_dir, "the launcher's state directory (the link key, the password)")->type_name("DIR");
  app.add_option("--password-file", password_file, "the password's hash (default web.password in the state directory)")
      ->type_name("FILE");
  app.add_option("--files", files_dir, std::string("the page's files (default ") + VANTOREL_WEB_FILES + ")")
      ->type_name("DIR");
  app.add_option("--font", font_file, std::string("the console's font (default ") + VANTOREL_WEB_FONT + ")")
      ->type_name("FILE");
  app.add_flag("--set-password", set_password, "set the sysop's password (from the terminal, or a line of stdin)");
  app.add_flag("--page-link", page_link, "put the page's one-tap link in VANTOREL_PAGE_URL and run the command after --");
  // Collects the words after -- for --page-link. In the other two modes any such word is refused
  // further down.
  app.add_option("command", command, "the page-alert command (with --page-link)")->type_name("-- COMMAND...");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail(std::string(e.what()) + " (see --help)", kUsage);
  }

  if (page_link) {
    // Run by the door's page alert: the configuration is the launcher's
    // business, the options say all.
    if (sodium_init() < 0) return Fail("cannot start libsodium");
    // Without --url the address is empty, and PageLink then runs the command without a link.
    return PageLink(state_dir.value_or(bridge::DefaultStateDirectory()), url.value_or(""), command);
  }

  web::WebSettings s;
  // Settings are layered: defaults first, then the [web] table, then the command line. A listen
  // address in the table replaces the default and is itself replaced by --listen.
  s.files_dir = DefaultFilesDir();
  s.font_file = VANTOREL_WEB_FONT;
  {
    const std::string path = config_file.value_or(bridge::kDefaultConfigPath);
    struct stat st {};
    // A file named with --config must be readable. The default one may be absent, and the defaults
    // then stand.
    if (config_file || ::stat(path.c_str(), &st) == 0) {
      std::ifstream in(path, std::ios::binary);
      if (!in) return Fail(path + ": cannot read the configuration file", kUsage);
      std::stringstream text;
      text << in.rdbuf();
      try {
        web::ParseWebTable(text.str(), path, &s);
      } catch (const std::exception& e) {
        return Fail(e.what(), kUsage);
      }
    }
  }
  auto take = [](const std::optional<std::string>& option, std::string& setting) {
    if (option) setting = *option;
  };
  take(listen, s.listen);
  take(url, s.url);
  take(tls_cert, s.tls_cert);
  take(tls_key, s.tls_key);
  take(console_dir, s.console_dir);
  take(state_dir, s.state_dir);
  take(password_file, s.password_file);
  take(files_dir, s.files_dir);
  take(font_file, s.font_file);
  // Tested after the merge, so an address from the configuration file is held to the same rule,
  // though the message names the option.
  if (!s.url.empty() && web::OriginOf(s.url).empty()) return Fail("--url: expected an http:// or https:// address", kUsage);
  if (s.state_dir.empty()) s.state_dir = bridge::DefaultStateDirectory();
  // Follows the state directory, so that has to be settled first: with --state /srv/v the password
  // file is /srv/v/web.password.
  if (s.password_file.empty()) s.password_file = s.state_dir + "/web.password";
  // libsodium has to be initialised before its other functions are used, so this precedes the
  // password and key work below. A result of 1 means it was already done and is no error.
  if (sodium_init() < 0) return Fail("cannot start libsodium");

  if (!command.empty()) return Fail("unexpected arguments: " + command[0] + " (see --help)", kUsage);

  try {
    // Needed by both remaining modes, since the password file by default, the link key and the
    // list of used links live here.
    bridge::MakePrivateDirectory(s.state_dir);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  // Handled before the console directory is asked for, so a password can be set before the server
  // is fully configured.
  if (set_password) {
    std::string password, error;
    if (!ReadPassword(&password) || password.empty()) return Fail("no password given", kUsage);
    const bool ok = web::WritePasswordFile(s.password_file, password, &error);
    // Comes before the result is tested, so the buffer is overwritten after a failed write too.
    sodium_memzero(password.data(), password.size());
    if (!ok) return Fail(error);
    std::fprintf(stderr, "vantorel-web: the password is set (%s)\n", s.password_file.c_str());
    return 0;
  }

  if (s.console_dir.empty()) return Fail("no console directory: give --console-dir DIR or [web] console_dir", kUsage);
  std::string host;
  unsigned short port = 0;
  if (!web::SplitListen(s.listen, &host, &port)) return Fail("--listen: expected ADDR:PORT, not " + s.listen, kUsage);
  try {
    bridge::MakePrivateDirectory(s.console_dir);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }

  web::SiteOptions options;
  options.settings = s;
  options.tls = !s.tls_cert.empty();
  options.password_file = s.password_file;
  // One-tap links are built on the public address, so without one the site gets neither key nor
  // used-links file. A key that cannot be loaded stops the server here, whereas PageLink carries
  // on without it.
  if (!s.url.empty()) {
    web::LinkKey key;
    std::string error;
    if (!web::LoadOrMakeLinkKey(web::LinkKeyPath(s.state_dir), &key, &error)) return Fail(error);
    options.link_key = key;
    options.used_links_file = s.state_dir + "/web-links.used";
  }
  {
    std::string hash, error;
    // This read serves the warning alone and its hash is dropped. A missing password does not stop
    // the start.
    if (!web::ReadPasswordFile(s.password_file, &hash, &error))
      std::fprintf(stderr, "vantorel-web: %s; until then only one-tap links let anyone in\n", error.c_str());
  }

  // The site outlives the event loop: handlers still queued at the end hold
  // browsers, which leave the site's list as they go.
  web::Site site(options);
  // One thread calls run() below, so the handlers and the callbacks on `site` take turns and need
  // no lock.
  boost::asio::io_context io(1);
  web::NodeDirectory nodes(io, s.console_dir);
  // Both callbacks are set before Start, so they are in place for whatever it finds. This one
  // walks the live set, so ListChanged must not add or remove browsers.
  nodes.on_change = [&site] {
    for (web::Browser* b : site.browsers) b->ListChanged();
  };
  nodes.on_ended = [&site](int node, int code) {
    // Walks a copy of the set, so a browser that leaves the site's list during NodeEnded does not
    // invalidate the loop's iterator.
    for (web::Browser* b : std::set<web::Browser*>(site.browsers)) b->NodeEnded(node, code);
  };
  std::string error;
  if (!nodes.Start(&error)) return Fail(error);
  web::WebServer server(io, site, nodes);
  if (!server.Start(host, port, s.tls_cert, s.tls_key, &error)) return Fail(error);
  // Writing to a connection the other side has closed would otherwise end the whole server.
  // Ignored, it becomes an ordinary write error on that one connection.
  std::signal(SIGPIPE, SIG_IGN);
  boost::asio::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
  // Stopping the loop makes run() return, so main ends normally with 0 and the server, the nodes
  // and the site are destroyed in reverse order of their creation.
  signals.async_wait([&io](boost::system::error_code, int) { io.stop(); });
  // Printed once the server has started, with the port it reports rather than the one asked for.
  std::fprintf(stderr, "vantorel-web: listening on %s:%u (%s), nodes of %s\n", host.c_str(), server.Port(),
               options.tls ? "TLS" : "plain HTTP", s.console_dir.c_str());
  io.run();
  return 0;
}
