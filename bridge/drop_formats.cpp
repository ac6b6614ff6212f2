/*
 * Fills a DropInfo by line number: each reader picks the lines where its format keeps a field, and
 * DropLines checks the ranges and throws on a needed line it cannot use. Counts, rates and times
 * then pass through the clamps here, so a value too large for its field is cut down instead of
 * stopping the start. Fields are written as they are read, so a throw leaves the DropInfo half
 * filled. ParseDropFile sets the file and kind beforehand, and takes the node of a DORINFOn.DEF
 * from its name afterwards.
 */
#include "bridge/drop_formats.h"

#include <algorithm>
#include <limits>

namespace bridge {
namespace {

// The widest range asked of a line: numbers up to this are accepted and clamped later, larger ones
// are refused as out of range.
constexpr int64_t kBig = std::numeric_limits<int64_t>::max() / 100;
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

void NodeFromLine(const DropLines& lines, int n, DropInfo* drop) {
  drop->node_line = n;
  // A missing line leaves the node unset, but a line that is there must hold 1 to 255, or Number
  // throws.
  if (lines.Get(n)) drop->node = static_cast<int>(lines.Number(n, "node number", 1, 255));
}

// A security level above what the record's byte holds is its highest.
int Security(const DropLines& lines, int n) {
  // A level of 300 becomes 255; a negative one throws, because the accepted range starts at 0.
  return static_cast<int>(std::min<int64_t>(lines.Number(n, "security level", 0, kBig), 255));
}

}  // namespace

int32_t MinutesToSeconds(int64_t minutes) {
  // Clamped before the multiplication, so the product cannot overflow: 40000000 minutes become
  // 35791394, which gives 2147483640 seconds.
  return static_cast<int32_t>(std::clamp<int64_t>(minutes, 0, kI32Max / 60) * 60);
}

int32_t ClampToField(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kI32Max)); }

void ReadDoor32Sys(const DropLines& lines, DropInfo* drop) {
  int type = static_cast<int>(lines.Number(1, "connection type", 0, 2));
  drop->line = type == 0 ? CallerLine::Local : type == 1 ? CallerLine::Serial : CallerLine::Socket;
  if (type != 0) drop->handle = static_cast<int>(lines.Number(2, "connection handle", 0, 1 << 30));
  drop->connect_rate = ClampToField(lines.Number(3, "line rate", 0, kBig));
  std::string real_name = lines.Text(6, "user's real name");
  std::string alias = lines.Text(7, "user's handle");
  drop->user_name = alias.empty() ? real_name : alias;
  drop->second_name = real_name;
  drop->security = Security(lines, 8);
  // Negative minutes are accepted here and become 0 seconds, so a caller whose time has run out is
  // not an error.
  drop->seconds_left = MinutesToSeconds(lines.Number(9, "minutes left", -kBig, kBig));
  drop->emulation = static_cast<int>(lines.Number(10, "emulation", 0, 255));
  drop->ansi = drop->emulation >= 1;
  drop->com_port = 1;
  NodeFromLine(lines, 11, drop);
}

void ReadDoorSys(const DropLines& lines, DropInfo* drop) {
  auto port = ParseComPort(lines.Need(1, "port"));
  if (!port) lines.Fail(1, "port", "not a port such as COM1:");
  // Port 0 means a local session; com_port then becomes 1, so it never holds 0.
  drop->line = *port == 0 ? CallerLine::Local : CallerLine::ComPort;
  drop->com_port = *port == 0 ? 1 : *port;
  drop->connect_rate = ClampToField(lines.Number(2, "caller's line rate", 0, kBig));
  NodeFromLine(lines, 4, drop);
  drop->user_name = lines.Text(10, "user's full name");
  drop->second_name = lines.Text(11, "calling from");
  // Lines 12 to 14 (the phone numbers and the password) are skipped unread.
  drop->security = Security(lines, 15);
  if (auto seconds = lines.NumberIfAny(18, -kBig, kBig)) {
    drop->seconds_left = ClampToField(*seconds);
  } else if (auto minutes = lines.NumberIfAny(19, -kBig, kBig)) {
    drop->seconds_left = MinutesToSeconds(*minutes);
  } else {
    // NumberIfAny has just refused this line with the same range, so this call throws.
    lines.Number(18, "seconds left", -kBig, kBig);  // names the line at fault
  }
  std::string graphics(Trim(lines.Need(20, "graphics")));
  for (char& c : graphics)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  drop->ansi = graphics == "GR";
  drop->upload_count = ClampToField(lines.NumberIfAny(28, 0, kBig).value_or(0));
  drop->download_count = ClampToField(lines.NumberIfAny(29, 0, kBig).value_or(0));
  // The newer form's alias (line 36) is the name the caller goes by on the
  // board; line 35 is the sysop's name and 37 the event time.
  std::string alias = lines.TextIfAny(36);
  if (!alias.empty()) drop->user_name = alias;
}

void ReadDorInfoDef(const DropLines& lines, DropInfo* drop) {
  auto port = ParseComPort(lines.Need(4, "port"));
  if (!port) lines.Fail(4, "port", "not a port such as COM1");
  drop->line = *port == 0 ? CallerLine::Local : CallerLine::ComPort;
  drop->com_port = *port == 0 ? 1 : *port;
  // "2400 BAUD,N,8,1": the rate is the number it starts with.
  std::string_view settings = Trim(lines.Need(5, "line settings"));
  // Counts the leading digits: "2400 BAUD,N,8,1" has four, giving 2400. Up to 11 digits are
  // parsed, which fits 64 bits, and ClampToField then cuts the value to the field.
  size_t digits = 0;
  while (digits < settings.size() && settings[digits] >= '0' && settings[digits] <= '9') ++digits;
  auto rate = digits > 0 && digits < 12 ? ParseWhole(settings.substr(0, digits)) : std::nullopt;
  if (!rate) lines.Fail(5, "line settings", "does not start with a line rate");
  drop->connect_rate = ClampToField(*rate);
  std::string first = lines.Text(7, "caller's first name");
  std::string last = lines.Text(8, "caller's last name");
  // Without a last name no space is added, so the name has no trailing blank.
  drop->user_name = last.empty() ? first : first + " " + last;
  drop->second_name = lines.Text(9, "caller's home town");
  drop->ansi = lines.Number(10, "graphics", 0, 255) >= 1;
  drop->security = Security(lines, 11);
  drop->seconds_left = MinutesToSeconds(lines.Number(12, "minutes left", -kBig, kBig));
}

}  // namespace bridge
