/*
 * Turns the VANTOREL_* environment variables into a Settings value. ReadSettings runs three groups
 * of checks (display, drives, machine) over one Reader, which looks a variable up and remembers
 * its name for the error text. The first bad value ends the reading, and a variable that is not
 * set keeps its default. CheckPortNames works on the raw environment instead, because lookups by
 * known names cannot find a misnamed port. ConsoleToUse then settles the default console from the
 * finished settings.
 */
#include "platform/host/settings.h"

#include <climits>
#include <cstdlib>
#include "platform/host/civil_time.h"
#include "platform/host/console/alert_program.h"
#include "platform/host/console/command_words.h"
#include "platform/host/decimal_text.h"

#include <grp.h>
#include <sys/stat.h>

namespace host {
namespace {

constexpr size_t kMaxHeap = 655360;  // all of a DOS PC's conventional memory
// The page alert's time: an hour is already far more than a notice needs.
constexpr long kMaxAlertSeconds = 3600;

// Holds the lookup by reference, so it must not outlive the caller's function. name_ changes only
// when a lookup succeeds, so Bad has to be called before the next variable is fetched, or the
// error names the wrong one.
class Reader {
 public:
  Reader(const EnvLookup& env, std::string* error) : env_(env), error_(error) {}

  // The value of a variable that is set and not empty.
  bool Get(const std::string& name, std::string* value) {
    const char* v = env_(name.c_str());
    if (v == nullptr || *v == '\0') return false;
    name_ = name;
    *value = v;
    return true;
  }

  // The value of a variable that is set, also when it is empty.
  bool GetEvenEmpty(const std::string& name, std::string* value) {
    const char* v = env_(name.c_str());
    if (v == nullptr) return false;
    name_ = name;
    *value = v;
    return true;
  }

  // A variable of the environment the door runs in, as it stands.
  const char* Raw(const char* name) const { return env_(name); }

  // Returns false so that a caller can report and give up in one statement.
  bool Bad(const std::string& value, const std::string& problem) {
    *error_ = name_ + "=" + value + ": " + problem;
    return false;
  }

 private:
  const EnvLookup& env_;
  std::string* error_;
  std::string name_;
};

bool ReadDisplay(Reader& r, Settings* s) {
  std::string v;
  if (r.Get("VANTOREL_CONSOLE", &v)) {
    if (v == "tty") {
      s->console = ConsoleMode::Tty;
    } else if (v == "none") {
      s->console = ConsoleMode::None;
    } else if (v[0] == '/') {
      s->console = ConsoleMode::Device;
      // The prefix "listen:" is seven characters long, so "listen:/run/x" leaves "/run/x", and a
      // bare "listen:" falls through to the error.
      s->console_device = v;
    } else if (v.rfind("listen:", 0) == 0 && v.size() > 7) {
      s->console = ConsoleMode::Listen;
      s->console_socket = v.substr(7);
    } else {
      return r.Bad(v, "must be tty, none, listen:PATH or the path of a terminal device");
    }
  }
  if (r.Get("VANTOREL_CONSOLE_GROUP", &v)) {
    // A name is tried before a number: a group actually named "50" wins over group id 50. A number
    // that matches no name is taken as the id itself.
    const group* g = ::getgrnam(v.c_str());
    long number;
    if (g != nullptr) {
      s->console_group = g->gr_gid;
    } else if (ParseDecimal(v, 0, INT_MAX, &number)) {
      s->console_group = static_cast<unsigned>(number);
    } else {
      return r.Bad(v, "no such group");
    }
    s->console_group_set = true;
  }
  if (r.Get("VANTOREL_ON_PAGE", &v)) {
    std::string problem;
    if (!console::SplitCommandWords(v, &s->on_page, &problem)) return r.Bad(v, problem);
    // PATH is fetched with Raw, which leaves name_ alone, so a failure here is still reported
    // under VANTOREL_ON_PAGE.
    if (!console::FindAlertProgram(s->on_page[0], r.Raw("PATH"), &problem)) return r.Bad(v, problem);
  }
  if (r.Get("VANTOREL_ON_PAGE_TIMEOUT", &v)) {
    long seconds;
    if (!ParseDecimal(v, 1, kMaxAlertSeconds, &seconds))
      return r.Bad(v, "must be 1 to " + std::to_string(kMaxAlertSeconds) + " seconds");
    s->on_page_timeout_s = static_cast<int>(seconds);
  }
  if (r.Get("VANTOREL_VIDEO", &v)) {
    if (v == "vga") s->video = pc::Adapter::Vga;
    else if (v == "mcga") s->video = pc::Adapter::Mcga;
    else if (v == "ega") s->video = pc::Adapter::Ega;
    else if (v == "cga") s->video = pc::Adapter::Cga;
    else if (v == "mono") s->video = pc::Adapter::Mono;
    else return r.Bad(v, "must be vga, mcga, ega, cga or mono");
  }
  if (r.Get("VANTOREL_ROWS", &v)) {
    // Comparing the text exactly means atoi below sees only these three values; "025" is refused.
    if (v != "25" && v != "43" && v != "50") return r.Bad(v, "must be 25, 43 or 50");
    s->rows = std::atoi(v.c_str());
  }
  // Must come after VANTOREL_ROWS, since s->rows is the upper limit for the row: "80,43" is
  // accepted with 43 rows but refused with the default 25.
  if (r.Get("VANTOREL_CURSOR", &v)) {
    const size_t comma = v.find(',');
    long col, row;
    if (comma == std::string::npos || !ParseDecimal(v.substr(0, comma), 1, 80, &col) ||
        !ParseDecimal(v.substr(comma + 1), 1, s->rows, &row))
      return r.Bad(v, "must be COL,ROW with COL 1 to 80 and ROW 1 to " + std::to_string(s->rows));
    s->cursor_col = static_cast<int>(col);
    s->cursor_row = static_cast<int>(row);
  }
  if (r.Get("VANTOREL_SCREEN", &v)) s->screen_file = v;
  if (r.Get("VANTOREL_KEYS", &v)) s->keys_file = v;
  return true;
}

bool ReadDrives(Reader& r, Settings* s) {
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    std::string v;
    if (!r.Get(std::string("VANTOREL_DRIVE_") + letter, &v)) continue;
    // realpath gives an absolute path with symbolic links resolved, so a later change of working
    // directory does not move the drive. It allocates the result, which is freed below on both
    // outcomes; free accepts the null of a failed call.
    char* resolved = ::realpath(v.c_str(), nullptr);
    struct stat st;
    const bool directory = resolved != nullptr && ::stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
    // The array starts at A, so C goes to index 2 and Z to 25; the loop never fills the entries
    // for A and B.
    if (directory) s->drives[letter - 'A'] = resolved;
    std::free(resolved);
    if (!directory) return r.Bad(v, "not a directory");
  }
  return true;
}

bool ReadMachine(Reader& r, Settings* s) {
  std::string v;
  // A port set to nothing is a setting gone wrong (a BBS variable that was
  // empty), not a port left without a link: that is a port not set at all.
  for (int n = 1; n <= pc::kComPorts; ++n) {
    // Ports are numbered from 1 in the names and from 0 in the array: VANTOREL_COM1 fills com[0].
    if (!r.GetEvenEmpty("VANTOREL_COM" + std::to_string(n), &v)) continue;
    if (v.empty()) return r.Bad(v, "empty: no link given");
    s->com[n - 1] = v;
  }
  if (r.Get("VANTOREL_FOSSIL", &v)) {
    if (v == "absent") s->fossil_resident = false;
    else if (v == "resident") s->fossil_resident = true;
    else return r.Bad(v, "must be absent or resident");
  }
  if (r.Get("VANTOREL_MACHINE", &v)) {
    if (v == "at") s->machine_ps2 = false;
    else if (v == "ps2") s->machine_ps2 = true;
    else return r.Bad(v, "must be at or ps2");
  }
  if (r.Get("VANTOREL_HEAP", &v)) {
    long bytes;
    if (!ParseDecimal(v, 0, static_cast<long>(kMaxHeap), &bytes))
      return r.Bad(v, "must be a number of bytes from 0 to " + std::to_string(kMaxHeap));
    s->heap_bytes = static_cast<size_t>(bytes);
  }
  if (r.Get("VANTOREL_CLOCK", &v)) {
    if (v == "real") {
      s->virtual_clock = false;
    } else if (v == "virtual") {
      // Without a start of its own, the clock keeps the one ReadSettings put in beforehand.
      s->virtual_clock = true;
    } else if (v.rfind("virtual@", 0) == 0) {
      s->virtual_clock = true;
      // Skips the eight characters of "virtual@".
      if (!ParseCivilTime(v.substr(8), &s->virtual_start))
        return r.Bad(v, "the start must be a date and time YYYY-MM-DDTHH:MM:SS of 1980 to 2099");
    } else {
      return r.Bad(v, "must be real, virtual or virtual@YYYY-MM-DDTHH:MM:SS");
    }
  }
  if (r.Get("VANTOREL_TRACE", &v)) s->trace_file = v;
  if (r.Get("VANTOREL_PAGE_REPORT", &v)) {
    long fd;
    // Starting at 3 keeps the report off standard input, output and error.
    if (!ParseDecimal(v, 3, INT_MAX, &fd)) return r.Bad(v, "must be the number of an open descriptor, 3 or more");
    s->page_report_fd = static_cast<int>(fd);
  }
  if (r.Get("VANTOREL_TEST_KILL_REPLACE", &v)) {
    if (v == "partial") s->replace_kill = ReplaceKill::Partial;
    else if (v == "flushed") s->replace_kill = ReplaceKill::Flushed;
    else if (v == "renamed") s->replace_kill = ReplaceKill::Renamed;
    else return r.Bad(v, "must be partial, flushed or renamed");
  }
  return true;
}

}  // namespace

// Works on a local copy, so *settings is untouched when a value is refused.
bool ReadSettings(const EnvLookup& env, Settings* settings, std::string* error) {
  Settings s;
  ParseCivilTime("2026-01-01T12:00:00", &s.virtual_start);
  Reader r(env, error);
  // The || stops at the first group that fails, so no later group can overwrite its error.
  if (!ReadDisplay(r, &s) || !ReadDrives(r, &s) || !ReadMachine(r, &s)) return false;
  *settings = s;
  return true;
}

// Accepts a null environment as having no entries. Every name that begins with the prefix is
// judged, not just those that go on with a digit.
bool CheckPortNames(const char* const* environment, std::string* error) {
  static const std::string kPrefix = "VANTOREL_COM";
  for (const char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const size_t equals = entry.find('=');
    // What stands between the prefix and the "=": "9" for VANTOREL_COM9=x, "10" for
    // VANTOREL_COM10=x, nothing for VANTOREL_COM=x. Only a single digit from 1 to kComPorts
    // passes, so the last two are refused whatever the count.
    const std::string number = entry.substr(kPrefix.size(), equals - kPrefix.size());
    const bool port = number.size() == 1 && number[0] >= '1' && number[0] < '1' + pc::kComPorts;
    if (!port) {
      *error = entry + ": no such port (COM1 to COM" + std::to_string(pc::kComPorts) + ")";
      return false;
    }
  }
  return true;
}

bool UsesStdio(const std::string& link_setting) {
  // The comma keeps a longer word such as "stdiox" from matching, while "stdio," with options
  // after it does.
  return link_setting == "stdio" || link_setting.rfind("stdio,", 0) == 0;
}

ConsoleMode ConsoleToUse(const Settings& settings, bool stdin_terminal, bool stdout_terminal) {
  // An explicit choice wins even when a port uses stdio; the terminal checks serve the default
  // alone.
  if (settings.console != ConsoleMode::Default) return settings.console;
  bool stdio_link = false;
  for (const std::string& com : settings.com) stdio_link = stdio_link || UsesStdio(com);
  return stdin_terminal && stdout_terminal && !stdio_link ? ConsoleMode::Tty : ConsoleMode::None;
}

}  // namespace host
