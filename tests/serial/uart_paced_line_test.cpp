// The UART build's paced line on the virtual clock: no character before its
// time on the line, none more than 5 ms after it, both ways.
#include "tests/serial/paced_line_timing.h"

namespace {

TEST(UartPacedLine, EveryCharacterWithinFiveMillisecondsOfItsTime) {
  pacedline::CheckPacedLine(2400, true, 1100);
  pacedline::CheckPacedLine(115200, true, 3000);
}

}  // namespace
