// The UART build's paced line on the virtual clock: no character before its
// time on the line, none more than 5 ms after it, both ways.
#include "tests/serial/paced_line_timing.h"

namespace {

// On each of the four chips: with and without a FIFO the handler takes
// what came during a batch's wait, each character once there is room.
TEST(UartPacedLine, EveryCharacterWithinFiveMillisecondsOfItsTime) {
  for (const char* chip : {"16550a", "16550", "16450", "8250b"}) {
    pacedline::CheckPacedLine(2400, true, 1100, chip);
    pacedline::CheckPacedLine(115200, true, 3000, chip);
  }
}

}  // namespace
