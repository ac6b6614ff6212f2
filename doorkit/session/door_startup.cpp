// The door session's start and end: the node number and the BBS directory,
// the two door files, the capture file, the caller's line and the local
// screen; and at the end the door information written back for the BBS.
#include "doorkit/session/door_startup.h"

#include <string>

#include "doorkit/console/sysop_keys.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/session_clock.h"
#include "doorkit/session/status_bar.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/text_window.h"
#include "platform/pc/timer.h"

namespace {

// The longest node argument and BBS directory the kit looks at.
constexpr size_t kMaxPathArgument = 80;

// Follows the build's banner words on the first line of a fatal message.
constexpr const char* kBannerCredit = "by the Vantorel developers.";

const char* const kMsgUsage = "Usage  : DOORNAME <Node Number>";
const char* const kMsgInvalidNode = "\xFE Invalid Node Number!";
const char* const kMsgNoSystem =
    "\xFE You Must have enviroment SYSTEM set to point to your bbs path!\r\n"
    "\xFE Example: SET SYSTEM=C:\\BBS\\";
const char* const kMsgFileNotFound = "\xFE File Not Found: ";

Text NodeSuffix() { return IntToText(Door.NodeNumber); }

Text ConfigFileName() { return JoinPath(Door.BbsPath, Text("CONFIG.") + NodeSuffix()); }

Text DoorFileName() {
  return JoinPath(DoorDirectory(Door.NodeConfig), Text("KVDOOR.") + NodeSuffix());
}

void ReadOneRecord(const Text& name, uint8_t open_mode, uint8_t* record, size_t size) {
  pc::RecordFile file;
  pc::AssignRecordFile(file, name.View(), size);
  pc::ResetRecordFile(file, open_mode);
  pc::ReadRecord(file, record);
  pc::CloseRecordFile(file);
}

void RequireFile(const Text& name) {
  if (!FileExists(name)) FatalError(Text(kMsgFileNotFound) + UpperCase(name));
}

void CloseCaptureIfOn() {
  if (DoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn) && pc::TextFileOpen(Door.CaptureFile)) {
    pc::CloseTextFile(Door.CaptureFile);
  }
}

bool LocalSession() { return DoorFlag(Door.DoorInfo, DoorInfoField::LocalSession); }

// Only the exact three letters ANS select ANSI: a longer text such as ANSI
// is another value, even though only its first three letters fit the field.
bool GraphicsIsAnsi() {
  return GetU8(Door.DoorInfo.bytes, DoorInfoField::Graphics) == 3 &&
         Graphics(Door.DoorInfo).View() == "ANS";
}

// The message also goes to standard error as one line, its line breaks made
// blanks, so that a BBS that runs the door without a screen has it in its log.
void ReportOnErrorOutput(const Text& message) {
  std::string line;
  for (char c : message.View()) {
    if (c == '\r') continue;
    line.push_back(c == '\n' ? ' ' : c);
  }
  pc::ErrorOutputLine(line);
}

}  // namespace

void DoorKitInit() {
  Door.SessionStartTicks = pc::BiosTicks();
  DoorStartup();
}

void DoorStartup() {
  if (pc::ParamCount() < 1) FatalError(kMsgUsage);

  Text argument(pc::ParamStr(1));
  argument.Truncate(kMaxPathArgument);
  int32_t node = TextToInt(argument);
  if (Door.ConvertError != 0 || node < 1 || node > 255) FatalError(kMsgInvalidNode);
  Door.NodeNumber = static_cast<uint8_t>(node);

  Door.BbsPath = Text(pc::GetEnv("SYSTEM"));
  Door.BbsPath.Truncate(kMaxPathArgument);
  if (!Door.BbsPath.Empty() && Door.BbsPath.Last() != '\\') {
    Door.BbsPath.Append('\\');
    Door.BbsPath.Truncate(kMaxPathArgument);
  }
  if (Door.BbsPath.Empty()) FatalError(kMsgNoSystem);

  Text config_name = ConfigFileName();
  RequireFile(config_name);
  ReadOneRecord(config_name, pc::kOpenReadWriteDenyNone, Door.NodeConfig.bytes,
                NodeConfigRecord::kSize);

  Text door_name = DoorFileName();
  RequireFile(door_name);
  // A program killed while it replaced the door file left the new file
  // beside it; the door file itself is whole either way.
  pc::RemoveStaleReplacements(door_name.View());
  ReadOneRecord(door_name, pc::kOpenReadWrite, Door.DoorInfo.bytes, DoorInfoRecord::kSize);

  if (DoorFlag(Door.DoorInfo, DoorInfoField::CaptureOn)) OpenCaptureFile();

  OpenSessionPort();

  Door.GraphicsMode = GraphicsIsAnsi() ? Text("ANS") : Text("ASC");

  // The window is still the whole screen, so its cursor is where the BBS
  // left the screen's cursor.
  Door.CursorCol = static_cast<uint8_t>(pc::WhereX());
  Door.CursorRow = static_cast<uint8_t>(pc::WhereY());
  Door.LastRow = static_cast<uint8_t>(pc::ScreenRows());

  const bool bar_on = DoorFlag(Door.DoorInfo, DoorInfoField::StatusBarOn);
  pc::SetWindow(1, bar_on ? 3 : 1, 80, Door.LastRow);

  Door.StatusRefreshTicks = pc::BiosTicks();
  Door.LastKeyTicks = pc::BiosTicks();
  Door.TimeWarningShown = false;

  // Back to the cell the BBS left the cursor on; a cell under the bar is out
  // of the window and the move is not made.
  if (bar_on) {
    DrawStatusBar(BarMode::BarClear);
    DrawStatusBar(BarMode::BarAll);
    pc::GotoXY(Door.CursorCol, Door.CursorRow - 2);
  } else {
    pc::GotoXY(Door.CursorCol, Door.CursorRow - 1);
    pc::WriteLineEnd();
  }
}

void FatalError(const Text& message) {
  pc::ClearWindow();
  Text banner = Text(KitBannerWords()) + Text(" ") + Text(kBannerCredit);
  pc::WriteLine(banner.View());
  pc::WriteLine(std::string(banner.Length(), '-'));
  pc::WriteLine(message.View());
  ReportOnErrorOutput(message);
  pc::Halt(0);
}

void LocalMessageLine(const Text& message) {
  pc::WriteLine(message.View());
  ReportOnErrorOutput(message);
}

// The door file goes back to the BBS as exactly the one record read at
// start-up, with the session's changes in it. It is replaced in one step, so
// a failed write leaves the BBS's file whole.
void DoorShutdown() {
  const bool capture_first = CaptureClosedBeforeRecord();
  const bool local = LocalSession();
  if (capture_first) CloseCaptureIfOn();
  if (!local) SessionPortBeforeRecord();
  SetSecondsLeft(Door.DoorInfo, TimeLeft());
  Text door_name = DoorFileName();
  pc::ReplaceWithRecord(door_name.View(), Door.DoorInfo.bytes, DoorInfoRecord::kSize);
  if (!local) SessionPortAfterRecord();
  if (!capture_first) CloseCaptureIfOn();
}
