// The port layer under the UART build: the null device before a device layer
// is installed, the tick timer across midnight, the close options, the drain,
// the error routine, and the exit handler that closes a port still open at
// the program's end (letting its queued output out first).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/pc/dos_process.h"
#include "tests/serial/uart_fixture.h"

namespace {

using uartfix::UartTest;

// ---------------------------------------------------------------- null device

TEST(NullDevice, EveryOperationReportsNoDeviceAndAnswersNothing) {
  testpc::TestPc t;
  t.Run([&] {
    PortLayerInit();
    EXPECT_EQ(DeviceOps.ReportError, nullptr);  // empty until a device layer fills it
    PortRecord* port = nullptr;
    EXPECT_EQ(OpenPort(port, 0, 1000, 1000), PortNoDevice);
    EXPECT_EQ(port, nullptr);
    PortRecord record{};
    record.OutSize = 10;
    record.ModemStatus = 0x80;
    PortStatus = 0;
    EXPECT_FALSE(CharReady(&record));
    EXPECT_EQ(PortStatus, PortNoDevice);
    PortStatus = 0;
    uint8_t ch = 1;
    EXPECT_EQ(ReceiveChar(&record, ch), PortNoDevice);
    EXPECT_EQ(ch, 0);
    PortStatus = 0;
    EXPECT_EQ(SendChar(&record, 'x'), PortNoDevice);
    PortStatus = 0;
    EXPECT_FALSE(OutputReady(&record));  // no free count from a null device
    EXPECT_EQ(PortStatus, PortNoDevice);
    PortStatus = 0;
    EXPECT_FALSE(CarrierPresent(&record));
    EXPECT_EQ(PortStatus, PortNoDevice);
    PortStatus = 0;
    EXPECT_EQ(SetLineParams(&record, 2400, 0, 8, 1), PortNoDevice);
    PortStatus = 0;
    EXPECT_EQ(SetDTR(&record, true), PortNoDevice);
    PortStatus = 0;
    EXPECT_EQ(GetModemStatus(&record), 0);
    EXPECT_EQ(PortStatus, PortNoDevice);
    PortStatus = 0;
    SetPortResources(0, 0x3F8, 4, 0x0C);
    EXPECT_EQ(PortStatus, PortNoDevice);
    PortStatus = 0;
    EXPECT_EQ(ClosePort(port), PortNoDevice);
  });
}

TEST(UartLayer, FillsEveryEntryOfTheTable) {
  testpc::TestPc t;
  t.Run([&] {
    PortLayerInit();
    UartLayerInit();
    const auto* entries = reinterpret_cast<void* const*>(&DeviceOps);
    for (size_t i = 0; i < sizeof(DeviceOps) / sizeof(void*); ++i) {
      EXPECT_NE(entries[i], nullptr) << "entry " << i + 1;
    }
    EXPECT_EQ(sizeof(DeviceOps) / sizeof(void*), 29u);
    EXPECT_EQ(DeviceOps.ReportError, &ReportError);
    for (uint8_t slot = 1; slot <= 4; ++slot) EXPECT_FALSE(IsrSlotTaken(slot));
  });
}

// ---------------------------------------------------------------- tick timer

// Lets the virtual clock run until the tick count is `ticks`.
void RunToTick(uint32_t ticks) {
  ASSERT_TRUE(uartfix::RunUntil([&] { return pc::BiosTicks() == ticks; }, 20000));
}

struct TimerCase {
  const char* name;
  const char* start_time;
  uint32_t start_tick;  // the tick count the timer is started at
  uint32_t ticks;
  uint32_t first_expired;  // the first tick count at which it has run out
};

void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }


class TickTimerRuns : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TickTimerRuns, RunsOutAtTheFirstCountPastItsEnd) {
  const TimerCase& c = GetParam();
  testpc::Options o;
  o.start_time = c.start_time;
  testpc::TestPc t(o);
  t.Run([&] {
    RunToTick(c.start_tick);
    TickTimer timer;
    SetTimer(timer, c.ticks);
    EXPECT_EQ(timer.StartTicks, c.start_tick);
    EXPECT_EQ(timer.EndTicks, c.start_tick + c.ticks);
    uint32_t last_unexpired = c.start_tick;
    ASSERT_TRUE(uartfix::RunUntil(
        [&] {
          const uint32_t now = pc::BiosTicks();
          if (TimerExpired(timer)) return true;
          last_unexpired = now;
          return false;
        },
        (c.ticks + 10) * 55));
    EXPECT_EQ(pc::BiosTicks(), c.first_expired);
    EXPECT_EQ(last_unexpired + 1, c.first_expired);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Timer, TickTimerRuns,
    ::testing::Values(
        // 12:00:00 is tick 786520.
        TimerCase{"Noon", "2026-01-01T12:00:00", 786530, 100, 786631},
        // 50 ticks before midnight: out 51 ticks after it, as without midnight.
        TimerCase{"AcrossMidnight", "2026-01-01T23:59:55", 1572990, 100, 51},
        TimerCase{"EndingAtMidnight", "2026-01-01T23:59:55", 1572990, 50, 1},
        TimerCase{"JustBeforeMidnight", "2026-01-01T23:59:50", 1572900, 20, 1572921}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickTimer, MoreThanADayIsOneDay) {
  testpc::TestPc t;
  t.Run([&] {
    TickTimer timer;
    SetTimer(timer, 2000000);
    EXPECT_EQ(timer.EndTicks - timer.StartTicks, 1573040u);
    EXPECT_FALSE(TimerExpired(timer));
  });
}

// ---------------------------------------------------------------- options

TEST(PortOptions, ClearingKeepsTheSecondControllerBit) {
  struct Case {
    uint16_t options, mask, left;
  } cases[] = {
      {119, 48, 71},
      {119 | SlavePic, 65535, SlavePic},
      {119, 65535, 0},
      {119 | SlavePic, SlavePic, 119 | SlavePic},
      {119, 0, 119},
  };
  for (const Case& c : cases) {
    PortRecord port{};
    port.Options = c.options;
    ClearPortOptions(&port, c.mask);
    EXPECT_EQ(port.Options, c.left) << c.options << " & ~" << c.mask;
  }
}

// ---------------------------------------------------------------- errors

uint32_t g_hook_data = 0;
uint16_t g_hook_code = 0;
void RecordingHook(uint32_t data, uint16_t& code) {
  g_hook_data = data;
  g_hook_code = code;
}

TEST(ReportErrorRoutine, SetsTheStatusAndCallsOnlyAHookOfItsOwn) {
  PortRecord port{};
  port.ErrorHook = DefaultErrorHook;
  g_hook_code = 0;
  ReportError(&port, 12923);
  EXPECT_EQ(PortStatus, 12923);
  EXPECT_EQ(g_hook_code, 0);
  port.ErrorHook = RecordingHook;
  port.ErrorHookData = 77;
  ReportError(&port, 12901);
  EXPECT_EQ(PortStatus, 12901);
  EXPECT_EQ(g_hook_code, 12901);
  EXPECT_EQ(g_hook_data, 77u);
}

// ---------------------------------------------------------------- drain

class PortLayerOnUart : public UartTest {};

TEST_F(PortLayerOnUart, DrainOnAnEmptyQueueReturnsAtOnce) {
  StartWithPorts({1});
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    const uint32_t before = pc::BiosTicks();
    PortStatus = 99;
    EXPECT_EQ(DrainOutput(port, 100), 0);
    EXPECT_LE(pc::BiosTicks() - before, 1u);
    ClosePort(port);
  });
}

TEST_F(PortLayerOnUart, DrainWaitsForTheQueueOnAPacedLine) {
  StartWithPorts({1});
  Com(1).paced = true;
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    SetLineParams(port, 9600, 0, 8, 1);
    for (char c : std::string("0123456789abcdefghij")) SendChar(port, static_cast<uint8_t>(c));
    EXPECT_GT(port->OutCount, 0);
    EXPECT_EQ(DrainOutput(port, 100), 0);
    EXPECT_EQ(port->OutCount, 0);
    // The last one may still be in the chip; it gets there.
    EXPECT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent().size() == 20; }));
    EXPECT_EQ(Com(1).Sent(), "0123456789abcdefghij");
    ClosePort(port);
  });
}

TEST_F(PortLayerOnUart, DrainGivesUpAfterItsTicksWhenTheLineIsHeld) {
  StartWithPorts({1});
  Com(1).refusing = true;
  Com(1).paced = true;
  Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
    for (int i = 0; i < 50; ++i) SendChar(port, 'x');
    const uint32_t before = pc::BiosTicks();
    EXPECT_EQ(DrainOutput(port, 20), 12923);
    const uint32_t waited = pc::BiosTicks() - before;
    EXPECT_GE(waited, 21u);
    EXPECT_LE(waited, 23u);
    EXPECT_GT(port->OutCount, 0);  // still queued, still going out later
    Com(1).refusing = false;
    EXPECT_EQ(DrainOutput(port, 100), 0);
    ClosePort(port);
  });
}

// ---------------------------------------------------------------- exit handler

TEST_F(PortLayerOnUart, RunTimeErrorWhileOpenClosesThePort) {
  StartWithPorts({1});
  const uint32_t heap_before = 300000;
  int code = Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 1000, 1000), 0);
    ClearPortOptions(port, RestoreOnClose | DropModemOnClose);
    EXPECT_LT(pc::HeapFreeTotal(), 300000u - 2000u);
    EXPECT_NE(pc::GetIntVec(0x0C), pc::kBiosDefault);
    pc::RunError(2, "the test");
  });
  EXPECT_EQ(code, 2);
  Run([&] {
    for (PortRecord* entry : OpenPorts) EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(pc::HeapFreeTotal(), heap_before);
    EXPECT_EQ(pc::GetIntVec(0x0C), pc::kBiosDefault);
    EXPECT_NE(pc::PortIn(0x21) & 0x10, 0);  // IRQ 4 masked again
    EXPECT_EQ(uartfix::Reg(uartfix::kCom1, uart_reg::ModemControl) & 0x08, 0);  // OUT2 off
    EXPECT_EQ(uartfix::Reg(uartfix::kCom1, uart_reg::InterruptEnable), 0);
    EXPECT_FALSE(IsrSlotTaken(1));
  });
  // The close options were cleared: DTR and RTS stay for the BBS.
  EXPECT_TRUE(Com(1).dtr);
  EXPECT_TRUE(Com(1).rts);
}

// The pager's own ends leave its last texts queued: the exit handler lets
// them reach the caller before it closes the port.
TEST_F(PortLayerOnUart, ExitLetsTheQueuedOutputOutFirst) {
  StartWithPorts({1});
  Com(1).paced = true;
  const std::string text(300, 'q');
  int code = Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 1000, 1000), 0);
    ClearPortOptions(port, RestoreOnClose | DropModemOnClose);  // as the door leaves it
    SetLineParams(port, 9600, 0, 8, 1);
    for (char c : text) SendChar(port, static_cast<uint8_t>(c));
    EXPECT_LT(Com(1).Sent().size(), 100u);
    pc::Halt(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Com(1).Sent(), text);
}

// Not when nobody is there any more, and never longer than the door's own
// drain would wait.
TEST_F(PortLayerOnUart, ExitDoesNotWaitForALostCaller) {
  StartWithPorts({1});
  Com(1).paced = true;
  uint32_t ticks_at_halt = 0;
  int code = Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 1000, 1000), 0);
    SetLineParams(port, 300, 0, 8, 1);
    for (int i = 0; i < 500; ++i) SendChar(port, 'z');
    Com(1).SetCarrier(false);
    ASSERT_TRUE(uartfix::RunUntil([&] { return !CarrierPresent(port); }));
    ticks_at_halt = pc::BiosTicks();
    pc::Halt(0);
  });
  EXPECT_EQ(code, 0);
  Run([&] { EXPECT_LE(pc::BiosTicks() - ticks_at_halt, 2u); });
  EXPECT_LT(Com(1).Sent().size(), 500u);
}

TEST_F(PortLayerOnUart, ExitDrainIsBoundedByAHundredTicks) {
  StartWithPorts({1});
  Com(1).paced = true;
  uint32_t ticks_at_halt = 0;
  int code = Run([&] {
    PortRecord* port = nullptr;
    ASSERT_EQ(OpenPort(port, 0, 1000, 1000), 0);
    SetLineParams(port, 300, 0, 8, 1);  // 30 characters a second
    for (int i = 0; i < 1000; ++i) SendChar(port, 'z');
    ticks_at_halt = pc::BiosTicks();
    pc::Halt(0);
  });
  EXPECT_EQ(code, 0);
  Run([&] {
    const uint32_t waited = pc::BiosTicks() - ticks_at_halt;
    EXPECT_GE(waited, 100u);
    EXPECT_LE(waited, 110u);
  });
  // About 5.5 seconds at 30 a second went out; the rest was dropped.
  EXPECT_GT(Com(1).Sent().size(), 100u);
  EXPECT_LT(Com(1).Sent().size(), 300u);
}

}  // namespace
