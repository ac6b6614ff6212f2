// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "pager/pager.h"
PagerState Pager;
const char* const WeekdayNames[7] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
void PageSysop() { std::abort(); }
void DrawPagerScreen() { std::abort(); }
void ReadDoorRecords() { std::abort(); }
void ShowWaiting() { std::abort(); }
void SysopUnavailable() { std::abort(); }
void AskPageAgain() { std::abort(); }
void GotoRowCol(int32_t, int32_t) { std::abort(); }
