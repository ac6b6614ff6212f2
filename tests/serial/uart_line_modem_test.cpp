// The UART layer's line and modem control on the emulated chip: rates and
// divisors, the character format, reading them back, DTR and RTS one at a
// time, the status registers and the break.
#include <gtest/gtest.h>

#include <string>

#include "tests/serial/uart_fixture.h"

namespace {

using uartfix::kCom1;
using uartfix::Reg;
using uartfix::SetReg;
using uartfix::UartTest;

class LineModem : public UartTest {
 protected:
  void WithPort(const std::function<void(PortRecord*)>& body) {
    StartWithPorts({1});
    Run([&] {
      PortRecord* port = nullptr;
      // If opening fails, this leaves the lambda before body can be given a null port. An ASSERT
      // that fails inside body leaves body alone, so ClosePort still runs.
      ASSERT_EQ(OpenPort(port, 0, 100, 100), 0);
      body(port);
      ClosePort(port);
    });
  }
};

struct RateCase {
  uint32_t rate;
  uint16_t divisor;
  uint32_t line_rate;  // what the link is told
};

TEST_F(LineModem, RatesGiveTheirDivisors) {
  // The divisor is 115200 divided by the rate, with the fraction dropped: 115200 / 16800 is 6.86,
  // which gives 6, and the chip then really runs at 19200. Rounding to the nearest would give 7
  // and fail here.
  const RateCase cases[] = {{110, 1047, 110},   {300, 384, 300},     {2400, 48, 2400},
                            {9600, 12, 9600},   {14400, 8, 14400},   {19200, 6, 19200},
                            {16800, 6, 19200},  {33600, 3, 38400},   {38400, 3, 38400},
                            {57600, 2, 57600},  {115200, 1, 115200}};
  WithPort([&](PortRecord* port) {
    for (const RateCase& c : cases) {
      EXPECT_EQ(SetLineParams(port, c.rate, 0, 8, 1), 0) << c.rate;
      EXPECT_EQ(uartfix::Divisor(kCom1), c.divisor) << c.rate;
      EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), 0x03) << c.rate;
      // The record keeps the rate asked for, so 16800 stays 16800 although the chip runs at 19200.
      EXPECT_EQ(port->Rate, c.rate);
    }
  });
}

TEST_F(LineModem, RatesOutsideTheRangeChangeNothing) {
  WithPort([&](PortRecord* port) {
    SetLineParams(port, 2400, 2, 7, 1);
    // 109 and 115201 lie one step outside the accepted 110 to 115200, and 4000000000 would turn
    // negative in a signed 32-bit value. The call also asks for 8N1, so finding 0x1A (7E1)
    // afterwards shows that a refused rate leaves the format alone too.
    for (uint32_t rate : {109u, 115201u, 4000000000u}) {
      EXPECT_EQ(SetLineParams(port, rate, 0, 8, 1), 18903) << rate;
      EXPECT_EQ(uartfix::Divisor(kCom1), 48);
      EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), 0x1A);
      EXPECT_EQ(port->Rate, 2400u);
    }
  });
}

TEST_F(LineModem, RateZeroChangesTheFormatAlone) {
  WithPort([&](PortRecord* port) {
    EXPECT_EQ(SetLineParams(port, 0, 2, 7, 1), 0);
    EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), 0x1A);
    // 12 is the divisor of the 9600 the line started with.
    EXPECT_EQ(uartfix::Divisor(kCom1), 12);
  });
}

TEST_F(LineModem, FormatsAndTheirLineControlBits) {
  // The register value adds data bits minus 5, 4 for two stop bits, and the parity bits: 0x08 odd,
  // 0x18 even. For 8E2 that is 3 + 4 + 0x18 = 0x1F.
  struct Format {
    uint8_t parity, data, stop, lcr;
    const char* traced;
  } formats[] = {{0, 8, 1, 0x03, "8N1"}, {1, 7, 1, 0x0A, "7O1"}, {2, 8, 2, 0x1F, "8E2"},
                 {0, 5, 1, 0x00, "5N1"}, {0, 6, 2, 0x05, "6N2"}};
  WithPort([&](PortRecord* port) {
    for (const Format& f : formats) {
      EXPECT_EQ(SetLineParams(port, 2400, f.parity, f.data, f.stop), 0);
      EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), f.lcr) << f.traced;
      uint32_t rate = 0;
      // These starting values fit none of the formats, so an output left unwritten fails the
      // checks.
      uint8_t parity = 9, data = 0, stop = 0;
      GetLineParams(port, rate, parity, data, stop, true);
      EXPECT_EQ(rate, 2400u);
      EXPECT_EQ(parity, f.parity);
      EXPECT_EQ(data, f.data);
      EXPECT_EQ(stop, f.stop);
    }
    // Mark and space read back from the register.
    SetLineParams(port, 0, 3, 8, 1);
    EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), 0x2B);
    SetLineParams(port, 0, 4, 8, 1);
    EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), 0x3B);
    uint32_t rate = 0;
    uint8_t parity = 0, data = 0, stop = 0;
    GetLineParams(port, rate, parity, data, stop, true);
    EXPECT_EQ(parity, 4);
  });
}

TEST_F(LineModem, DivisorZeroReadsAsTheFastestRate) {
  WithPort([&](PortRecord* port) {
    const uint8_t lcr = Reg(kCom1, uart_reg::LineControl);
    // Bit 0x80 turns offsets 0 and 1 into the divisor latch. It must be cleared again afterwards,
    // or those offsets would not reach the data and interrupt enable registers.
    SetReg(kCom1, uart_reg::LineControl, lcr | 0x80);
    SetReg(kCom1, 0, 0);
    SetReg(kCom1, 1, 0);
    SetReg(kCom1, uart_reg::LineControl, lcr);
    uint32_t rate = 0;
    uint8_t parity = 0, data = 0, stop = 0;
    GetLineParams(port, rate, parity, data, stop, true);
    EXPECT_EQ(rate, 115200u);
    // Not from the hardware: the record as it stands.
    port->Rate = 1234;
    GetLineParams(port, rate, parity, data, stop, false);
    EXPECT_EQ(rate, 1234u);
  });
}

TEST_F(LineModem, DtrAndRtsOneAtATime) {
  WithPort([&](PortRecord* port) {
    SetModem(port, true, true);
    EXPECT_EQ(SetDTR(port, false), 0);
    // DTR is bit 0x01, RTS 0x02 and OUT2 0x08. Each call may change its own bit alone, and OUT2
    // has to survive them all, since on a PC it lets the UART's interrupt through.
    EXPECT_EQ(Reg(kCom1, uart_reg::ModemControl), 0x0A);
    EXPECT_FALSE(Com(1).dtr);
    EXPECT_TRUE(Com(1).rts);
    EXPECT_EQ(SetRTS(port, false), 0);
    EXPECT_EQ(Reg(kCom1, uart_reg::ModemControl), 0x08);
    EXPECT_EQ(SetDTR(port, true), 0);
    EXPECT_EQ(Reg(kCom1, uart_reg::ModemControl), 0x09);
    EXPECT_EQ(SetRTS(port, true), 0);
    EXPECT_EQ(Reg(kCom1, uart_reg::ModemControl), 0x0B);
    bool dtr = false, rts = false;
    EXPECT_EQ(GetModem(port, dtr, rts), 0);
    EXPECT_TRUE(dtr);
    EXPECT_TRUE(rts);
    EXPECT_EQ(port->ModemControl, 0x0B);
  });
}

TEST_F(LineModem, CarrierIsTheHandlersCopy) {
  WithPort([&](PortRecord* port) {
    EXPECT_TRUE(CarrierPresent(port));
    EXPECT_NE(GetModemStatus(port) & 0x80, 0);
    Com(1).SetCarrier(false);
    // The copy changes when the interrupt handler runs, so the machine needs time before the loss
    // shows.
    ASSERT_TRUE(uartfix::RunUntil([&] { return !CarrierPresent(port); }));
    EXPECT_EQ(GetModemStatus(port) & 0x80, 0);
    EXPECT_NE(GetModemStatus(port) & 0x08, 0);  // the change stays noted
    // The mask names the bits to keep: 0xF7 clears just 0x08. The returned value is the status
    // from before the clearing, so the change is still seen once.
    EXPECT_EQ(ModemStatusAndClear(port, 0xF7) & 0x08, 0x08);
    EXPECT_EQ(GetModemStatus(port) & 0x08, 0);
  });
}

TEST_F(LineModem, LineStatusIsReadFresh) {
  WithPort([&](PortRecord* port) {
    EXPECT_NE(GetLineStatus(port) & 0x60, 0);  // transmitter empty
    EXPECT_EQ(port->LineStatus, Reg(kCom1, uart_reg::LineStatus));
  });
}

TEST_F(LineModem, BreakLeavesTheLineAsItWas) {
  WithPort([&](PortRecord* port) {
    SetLineParams(port, 9600, 0, 8, 1);
    EXPECT_EQ(SendBreak(port), 0);
    EXPECT_EQ(Reg(kCom1, uart_reg::LineControl), 0x03);
    // A character that gets through shows that the transmitter works again after the break.
    SendChar(port, 'b');
    EXPECT_TRUE(uartfix::RunUntil([&] { return Com(1).Sent().find('b') != std::string::npos; }));
  });
}

}  // namespace
