// The pager: one or more pages of the sysop per run.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"
#include "doorkit/session/door_records.h"
#include "platform/pc/dos_files.h"

struct PagerState {
  NodeConfigRecord PagerConfig;
  DoorInfoRecord PagerDoorInfo;
  pc::RecordFile PagerDoorFile;
  Text PageReason;
  Text PageAnswer;
  uint32_t PageSteps = 0;
};

extern PagerState Pager;
// Back to the start state (tests).
void ResetPagerState();
extern const char* const WeekdayNames[7];

void PageSysop();
void DrawPagerScreen();
void ReadDoorRecords();
void ShowWaiting();
[[noreturn]] void SysopUnavailable();
void AskPageAgain();
void GotoRowCol(int32_t row, int32_t col);
