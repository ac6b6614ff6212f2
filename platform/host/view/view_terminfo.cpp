/*
 * Queries terminfo while keeping the caller's current terminal selected, and strips delay marks
 * from capability strings.
 */
#include "platform/host/view/view_terminfo.h"

// term.h defines a macro for every capability name; it stays in this file.
#include <curses.h>
#include <term.h>

#include <cstring>

namespace host {

bool TerminalTypeKnown(const std::string& type, int fd) {
  TERMINAL* current = cur_term;
  int status = 0;
  const bool known = setupterm(type.c_str(), fd, &status) == OK;
  if (known) {
    TERMINAL* probe = cur_term;
    // The probe is deselected before it is freed, so cur_term is not left pointing at it.
    set_curterm(current);
    del_curterm(probe);
  } else {
    set_curterm(current);
  }
  return known;
}

std::string WithoutPadding(const char* capability) {
  std::string out;
  // tigetstr returns -1 for a name that is not a string capability.
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = capability; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        // The loop's increment then steps past the '>': a$<5>b gives ab, while an unclosed $< is
        // copied.
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

std::string TerminfoString(const char* name) {
  return WithoutPadding(tigetstr(const_cast<char*>(name)));
}

}  // namespace host
