// A PC with UARTs for the UART layer's tests: the port layer and the UART
// layer started as the main block starts them, register access by COM base,
// and a way to let the emulated machine run until a condition holds.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/heap.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/timer.h"
#include "serial/port/port_layer.h"
#include "serial/uart/uart_layer.h"
#include "tests/support/test_pc.h"

namespace uartfix {

constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8;

inline uint8_t Reg(uint16_t base, uint16_t reg) {
  return pc::PortIn(static_cast<uint16_t>(base + reg));
}
inline void SetReg(uint16_t base, uint16_t reg, uint8_t v) {
  pc::PortOut(static_cast<uint16_t>(base + reg), v);
}

// The divisor latch as the UART holds it.
inline uint16_t Divisor(uint16_t base) {
  const uint8_t lcr = Reg(base, uart_reg::LineControl);
  SetReg(base, uart_reg::LineControl, lcr | 0x80);
  const uint16_t d = static_cast<uint16_t>(Reg(base, 0) | (Reg(base, 1) << 8));
  SetReg(base, uart_reg::LineControl, lcr);
  return d;
}

// Let the machine run (time passes on the virtual clock, devices are pumped,
// interrupts are served) until `done` holds, at most `ms` emulated
// milliseconds. Whether it came true.
inline bool RunUntil(const std::function<bool()>& done, uint32_t ms = 10000) {
  for (uint32_t waited = 0; waited <= ms; ++waited) {
    if (done()) return true;
    pc::DelayMs(1);
  }
  return done();
}

// Let the machine run for a while with nothing to wait for.
inline void RunFor(uint32_t ms) { pc::DelayMs(ms); }

// The chip on a COM port, where it is not the default 16550A at the
// machine's address and IRQ.
struct ComChip {
  int com = 1;
  std::string uart = "16550a";
  uint16_t base = 0;  // 0: the machine's layout
  int irq = -1;       // -1: the machine's layout
};

// Options of a PC for the UART build: UARTs on the given COM ports.
inline testpc::Options UartOptions(std::vector<int> coms, std::vector<ComChip> chips = {}) {
  testpc::Options o;
  o.uarts = true;
  o.com_links = std::move(coms);
  o.configure = [chips](pc::MachineConfig& config) {
    for (const ComChip& chip : chips) {
      config.com[chip.com - 1].uart = chip.uart;
      config.com[chip.com - 1].base = chip.base;
      config.com[chip.com - 1].irq = chip.irq;
    }
  };
  return o;
}

class UartTest : public ::testing::Test {
 protected:
  // A PC with the given options; the serial layers started inside Run.
  void Start(testpc::Options options) {
    // The old PC goes first: tearing one down detaches the machine.
    pc_.reset();
    pc_ = std::make_unique<testpc::TestPc>(std::move(options));
    pc_->Run([] {
      PortLayerInit();
      UartLayerInit();
    });
    PortStatus = 0;
  }
  // COM ports 1..n with memory links and the given chips (default 16550A).
  void StartWithPorts(std::vector<int> coms, std::vector<ComChip> chips = {}, bool ps2 = false,
                      size_t heap = 300000) {
    testpc::Options o = UartOptions(std::move(coms), std::move(chips));
    o.machine_ps2 = ps2;
    o.heap_bytes = heap;
    Start(std::move(o));
  }
  int Run(const std::function<void()>& fn) { return pc_->Run(fn); }
  testpc::MemoryLink& Com(int n) { return pc_->Com(n); }
  bool Traced(const std::string& event) const {
    for (const std::string& line : pc_->Trace())
      if (line.substr(line.find(' ') + 1) == event) return true;
    return false;
  }

  std::unique_ptr<testpc::TestPc> pc_;
};

}  // namespace uartfix
