// Telling the drop files apart, and reading them from disk.
#include "bridge/drop_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/drop_lines.h"
#include "bridge/input_file.h"
#include "bridge/drop_formats.h"
#include "bridge/setup_error.h"

namespace bridge {
namespace {

// Only A to Z are lowered, by ASCII arithmetic, so the result does not depend on the locale. A
// path without a slash is taken whole; "/bbs/n1/DOOR.SYS" gives "door.sys".
std::string LowerBaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return name;
}

// "dorinfo" DIGITS ".def" or "dorinfo.def"; the digits, or "" without them.
std::optional<std::string> DorInfoDigits(const std::string& name) {
  const std::string head = "dorinfo", tail = ".def";
  // The length test must come first: on a name shorter than the tail, the unsigned subtraction in
  // the second compare would wrap and the compare would throw.
  if (name.size() < head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return std::nullopt;
  // For "dorinfo12.def" this takes 13 - 7 - 4 = 2 characters, "12". For "dorinfo.def" it takes
  // none, and the "" returned is still a match, unlike nullopt.
  std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return digits;
}

}  // namespace

const char* DropKindName(DropKind kind) {
  switch (kind) {
    case DropKind::Door32Sys: return "DOOR32.SYS";
    case DropKind::DoorSys: return "DOOR.SYS";
    case DropKind::DorInfoDef: return "DORINFOn.DEF";
  }
  return "?";
}

std::optional<DropKind> DropKindOf(std::string_view path, std::string_view content) {
  std::string name = LowerBaseName(path);
  if (name == "door32.sys") return DropKind::Door32Sys;
  if (name == "door.sys") return DropKind::DoorSys;
  if (DorInfoDigits(name)) return DropKind::DorInfoDef;
  DropLines lines(std::string(path), content);
  if (lines.Get(1) && ParseComPort(*lines.Get(1))) return DropKind::DoorSys;
  if (lines.Get(4) && ParseComPort(*lines.Get(4))) return DropKind::DorInfoDef;
  if (lines.Get(1)) {
    auto type = ParseWhole(*lines.Get(1));
    // A number from 0 to 2 alone says little, so at least nine lines are required as well: a
    // two-line file starting with "1" stays unknown.
    if (type && *type >= 0 && *type <= 2 && lines.Count() >= 9) return DropKind::Door32Sys;
  }
  return std::nullopt;
}

DropInfo ParseDropFile(const std::string& path, std::string_view content) {
  auto kind = DropKindOf(path, content);
  if (!kind)
    throw SetupError(path + ": not a drop file of a known kind (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF)");
  DropLines lines(path, content);
  DropInfo drop;
  drop.file = path;
  drop.kind = *kind;
  switch (*kind) {
    case DropKind::Door32Sys: ReadDoor32Sys(lines, &drop); break;
    case DropKind::DoorSys: ReadDoorSys(lines, &drop); break;
    case DropKind::DorInfoDef: {
      ReadDorInfoDef(lines, &drop);
      auto digits = DorInfoDigits(LowerBaseName(path));
      // No digits, or a file recognized by its content under another name, leaves the node unset.
      // "dorinfo7.def" gives node 7; "dorinfo0.def" and "dorinfo256.def" are refused. node_line
      // stays 0, which marks the file name as the source.
      if (digits && !digits->empty()) {
        auto n = ParseWhole(*digits);
        if (!n || *n < 1 || *n > 255)
          throw SetupError(path + ": the node number in the file's name is out of range 1 to 255");
        drop.node = static_cast<int>(*n);
      }
      break;
    }
  }
  return drop;
}

DropInfo ReadDropFile(const std::string& path) {
  return ParseDropFile(path, ReadInputFile(path, "the drop file", kDropFileLimit));
}

void CheckHandle(const DropInfo& drop) {
  // The other two kinds of line carry no inherited descriptor, so there is nothing to test.
  if (drop.line != CallerLine::Socket && drop.line != CallerLine::Serial) return;
  const std::string at = drop.file + ":2: connection handle: descriptor " + std::to_string(drop.handle);
  // F_GETFD only asks for the descriptor's flags: it fails on a closed one and changes nothing on
  // an open one.
  if (drop.handle < 0 || fcntl(drop.handle, F_GETFD) < 0) throw SetupError(at + " is not open");
  if (drop.line == CallerLine::Socket) {
    // A caller on a socket: the door reads its keys from it and writes its
    // screens to it, so a file or a pipe there would take them instead.
    int type = 0;
    socklen_t size = sizeof type;
    // SO_TYPE can be read only from a socket, so a file, pipe or terminal fails here, before its
    // type is compared.
    if (getsockopt(drop.handle, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
      throw SetupError(at + " is not a socket (connection type 2)");
    if (type != SOCK_STREAM) throw SetupError(at + " is not a stream socket (connection type 2)");
    sockaddr_storage peer;
    socklen_t peer_size = sizeof peer;
    // A socket without a peer, such as a listening one, has the right type but fails here.
    if (getpeername(drop.handle, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
      throw SetupError(at + " is not a connected socket (connection type 2)");
  } else if (!isatty(drop.handle)) {
    throw SetupError(at + " is not a terminal or serial device (connection type 1)");
  }
}

}  // namespace bridge
