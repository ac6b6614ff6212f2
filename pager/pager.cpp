// The pager: the paging screen on both sides, the reason, the paging run
// with its blocks and tones, the marker record when nobody answers, and the
// offer to page again.
#include "pager/pager.h"

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/line_input.h"
#include "doorkit/console/output_pipeline.h"
#include "doorkit/console/text_helpers.h"
#include "doorkit/session/door_activity.h"
#include "pager/pager_screen.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/speaker.h"
#include "platform/pc/timer.h"

PagerState Pager;
const char* const WeekdayNames[7] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};

namespace {

constexpr uint8_t kMaxReason = 62;
constexpr uint8_t kMaxAnswer = 1;
constexpr uint32_t kStepsPerPage = 34;
constexpr uint32_t kToneMs = 100;
constexpr uint32_t kQuietStepMs = 100;
constexpr uint32_t kAfterTimeMs = 150;
constexpr uint32_t kToneRun[] = {100, 200, 300, 400};

// Status field: row 8, from column 40, 34 cells.
constexpr int32_t kStatusRow = 8;
constexpr int32_t kStatusCol = 40;
constexpr int32_t kTimeCol = 17;
constexpr int32_t kReasonRow = 4;
constexpr int32_t kReasonCol = 14;

const char* const kUnavailableFinal = "@X03SYSOP iS UNAVAiLABLE FOR CHAT ... \r";
const char* const kUnavailable = "@X03SYSOP iS UNAVAiLABLE FOR CHAT ... ";
const char* const kWaiting = "@X03WAiTiNG FOR iNPUT ...             ";
const char* const kAborted = "@X03PAGiNG SYSOP HAS BEEN ABORTED ... ";
const char* const kEmptyField = "@X03::::::::::::::::::::::::::::::::::";
const char* const kBlock = "@X03\xDB";
const char* const kReasonColours = "@X17";
const char* const kAskAgain =
    "@X03                          Page @X01(@X07A@X01)@X03gain@X05 or @X01";
const char* const kAskQuit = "(@X07Q@X01)@X03uit@X05? @X07";

// The node argument exactly as the BBS typed it: the pager's own file names
// carry it unchanged (07 stays 07).
Text NodeArgument() { return Text(pc::ParamStr(1)); }

Text TwoDigits(int value) {
  Text t = IntToText(value);
  return value < 10 ? Text("0") + t : t;
}

void ReadPagerConfig() {
  pc::RecordFile file;
  Text name = Text("..\\CONFIG.") + NodeArgument();
  pc::AssignRecordFile(file, name.View(), NodeConfigRecord::kSize);
  pc::ResetRecordFile(file, pc::kOpenReadWrite);
  pc::ReadRecord(file, Pager.PagerConfig.bytes);
  pc::CloseRecordFile(file);
}

void SoundStep() {
  if (GetFlag(Pager.PagerConfig.bytes, NodeConfigField::PagerTones)) {
    for (uint32_t hz : kToneRun) {
      pc::Sound(hz);
      pc::DelayMs(kToneMs);
      pc::NoSound();
    }
  } else {
    pc::DelayMs(kQuietStepMs);
  }
}

bool AnswerIsPageAgain() { return Pager.PageAnswer.View() == "A" || Pager.PageAnswer.View() == "a"; }

// One page, up to the point where the caller is asked whether to page again.
// Returns only when a local key stopped the paging; the other two outcomes
// end the program (or page again) from inside.
void OnePage() {
  DrawPagerScreen();
  ReadPagerConfig();
  ReadDoorRecords();

  if (!GetFlag(Pager.PagerDoorInfo.bytes, DoorInfoField::ChatAvailable)) {
    GotoRowCol(kStatusRow, kStatusCol);
    WriteCodedLn(kUnavailableFinal);
    pc::Halt(0);
  }

  ShowWaiting();

  WriteCoded(kReasonColours);
  GotoRowCol(kReasonRow, kReasonCol);
  TellActivity(DoorActivity::ActivityWaiting);
  Pager.PageReason = ReadLine(kMaxReason);
  TellActivity(DoorActivity::ActivityPaging, Pager.PageReason);

  GotoRowCol(kStatusRow, kStatusCol);
  WriteCodedLn(kEmptyField);
  GotoRowCol(kStatusRow, kStatusCol);

  Pager.PageSteps = 0;
  for (;;) {
    WriteCoded(kBlock);
    ++Pager.PageSteps;
    SoundStep();
    if (Pager.PageSteps == kStepsPerPage) SysopUnavailable();
    // The key is left waiting: the prompt's input reads it, so a sysop key
    // such as F1 takes effect there.
    if (pc::KeyPressed()) break;
  }
  TellActivity(DoorActivity::ActivityIdle);

  GotoRowCol(kStatusRow, kStatusCol);
  WriteCodedLn(kAborted);
  WriteAnsiLn(Text());
}

}  // namespace

void ResetPagerState() { Pager = PagerState(); }

void GotoRowCol(int32_t row, int32_t col) {
  Text seq = Text("\x1B[") + IntToText(row) + Text(";") + IntToText(col) + Text("H");
  WriteAnsi(seq);
}

void DrawPagerScreen() {
  for (const PagerFrameRow& row : PagerFrame()) {
    if (row.ending == nullptr) {
      WriteCodedLn(row.text);
    } else {
      WriteCoded(row.text);
      WriteCodedLn(row.ending);
    }
  }

  pc::CivilTime now = pc::LocalTime();
  Text hour_text = TwoDigits(now.hour) + Text(":");
  Text minute_text = TwoDigits(now.minute);
  Text day = WeekdayNames[now.weekday % 7];

  GotoRowCol(kStatusRow, kTimeCol);
  WriteCodedLn(Text("@X03") + day + hour_text + minute_text);
  pc::DelayMs(kAfterTimeMs);
}

void ReadDoorRecords() {
  // The stored directory is expected to end with its backslash; none is put in.
  Text name = DoorDirectory(Pager.PagerConfig) + Text("KVDOOR.") + NodeArgument();
  if (Pager.PagerDoorFile.handle >= 0) pc::CloseRecordFile(Pager.PagerDoorFile);
  pc::AssignRecordFile(Pager.PagerDoorFile, name.View(), DoorInfoRecord::kSize);
  pc::ResetRecordFile(Pager.PagerDoorFile, pc::kOpenReadWrite);
  while (!pc::EndOfRecordFile(Pager.PagerDoorFile)) {
    pc::ReadRecord(Pager.PagerDoorFile, Pager.PagerDoorInfo.bytes);
  }
}

void ShowWaiting() {
  GotoRowCol(kStatusRow, kStatusCol);
  WriteCodedLn(kWaiting);
  WriteAnsiLn(Text());
}

void SysopUnavailable() {
  TellActivity(DoorActivity::ActivityIdle);
  GotoRowCol(kStatusRow, kStatusCol);
  WriteCodedLn(kUnavailable);
  WriteAnsiLn(Text());

  // The file is still open at its end: the copy of its last record with the
  // page marked pending becomes its new last record.
  SetFlag(Pager.PagerDoorInfo.bytes, DoorInfoField::PagePending, true);
  pc::WriteRecord(Pager.PagerDoorFile, Pager.PagerDoorInfo.bytes);

  AskPageAgain();
  if (AnswerIsPageAgain()) PageSysop();
  pc::Halt(0);
}

void AskPageAgain() {
  WriteCoded(kAskAgain);
  WriteCoded(kAskQuit);
  Pager.PageAnswer = ReadLine(kMaxAnswer);
}

void PageSysop() {
  do {
    OnePage();
    AskPageAgain();
  } while (AnswerIsPageAgain());
}
