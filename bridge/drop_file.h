// The drop files that BBSes write for the doors they start (DOOR32.SYS,
// DOOR.SYS, DORINFOn.DEF), read into what the door's records need.
//
// Only the lines that are used are read; the phone numbers and the password
// of DOOR.SYS are never looked at, so they cannot reach a record, a log or a
// message. Messages name the file and the line, never a line's content.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

enum class DropKind { Door32Sys, DoorSys, DorInfoDef };

// How the caller reaches the door according to the drop file.
enum class CallerLine {
  Local,   // no caller: the session runs on the local console only
  Socket,  // DOOR32.SYS type 2: an inherited socket, telnet already negotiated
  Serial,  // DOOR32.SYS type 1: an inherited serial descriptor
  ComPort  // DOOR.SYS, DORINFOn.DEF: a COM port; the host link is the launcher's choice
};

struct DropInfo {
  DropKind kind = DropKind::Door32Sys;
  std::string file;             // as given, for messages
  std::optional<int> node;      // none: the file does not say (DORINFO.DEF)
  int node_line = 0;            // the line that gave the node, 0 for the file name
  CallerLine line = CallerLine::Local;
  int handle = -1;              // DOOR32.SYS line 2 for Socket and Serial
  int com_port = 1;             // 1 for COM1
  std::string user_name;        // CP437
  std::string second_name;      // CP437
  int security = 0;             // 0 to 255
  int32_t seconds_left = 0;
  bool ansi = false;
  int emulation = 0;            // DOOR32.SYS line 10 as written
  int32_t connect_rate = 0;
  int32_t upload_count = 0, download_count = 0;
};

const char* DropKindName(DropKind kind);

// The drop file's kind from its name (either case), else from its content.
std::optional<DropKind> DropKindOf(std::string_view path, std::string_view content);

// Parse a drop file's content. `path` names it in messages and, for
// DORINFOn.DEF, gives the node. Throws SetupError.
DropInfo ParseDropFile(const std::string& path, std::string_view content);

// Read and parse a drop file. Throws SetupError.
DropInfo ReadDropFile(const std::string& path);

// An inherited handle must be an open descriptor. Throws SetupError naming
// the file and line 2.
void CheckHandle(const DropInfo& drop);

}  // namespace bridge
