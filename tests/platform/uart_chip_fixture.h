// A PC of the UART build for tests of the UART models: UARTs on the COM
// ports that have a MemoryLink, the chip type and place per port, and
// register access by offset.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/pc/interrupts.h"
#include "platform/pc/io_ports.h"
#include "platform/pc/machine.h"
#include "tests/support/test_pc.h"

namespace uarttest {

enum Reg : uint8_t { RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3,
                     MCR = 4, LSR = 5, MSR = 6, SCR = 7 };

struct Port {
  int com = 1;
  std::string uart = "16550a";
  uint16_t base = 0;
  int irq = -1;
};

inline testpc::Options UartOptions(std::vector<Port> ports, bool ps2 = false) {
  testpc::Options o;
  o.uarts = true;
  o.machine_ps2 = ps2;
  for (const Port& p : ports) o.com_links.push_back(p.com);
  o.configure = [ports](pc::MachineConfig& config) {
    for (const Port& p : ports) {
      config.com[p.com - 1].uart = p.uart;
      config.com[p.com - 1].base = p.base;
      config.com[p.com - 1].irq = p.irq;
    }
  };
  return o;
}

// Trace lines without their time stamps.
inline std::vector<std::string> Events(const testpc::TestPc& pc) {
  std::vector<std::string> events;
  for (const std::string& line : pc.Trace()) events.push_back(line.substr(line.find(' ') + 1));
  return events;
}

inline int Occurrences(const testpc::TestPc& pc, const std::string& event) {
  int n = 0;
  for (const std::string& e : Events(pc)) n += e == event;
  return n;
}

// One chip on COM1 at 3F8h (unless placed elsewhere), with interrupts
// disabled so that requests stay with the controller unless a test enables
// them.
class Uart {
 public:
  explicit Uart(const std::string& type = "16550a", bool paced = false)
      : Uart(std::vector<Port>{Port{1, type}}, paced) {}
  Uart(std::vector<Port> ports, bool paced, bool ps2 = false)
      : pc_(std::make_unique<testpc::TestPc>(UartOptions(ports, ps2))) {
    for (const Port& p : ports) pc_->Com(p.com).paced = paced;
    pc::DisableInterrupts();
  }

  testpc::TestPc& pc() { return *pc_; }
  testpc::MemoryLink& link(int com = 1) { return pc_->Com(com); }
  uint8_t In(uint8_t reg) { return pc::PortIn(static_cast<uint16_t>(base + reg)); }
  void Out(uint8_t reg, uint8_t value) { pc::PortOut(static_cast<uint16_t>(base + reg), value); }
  void SetDivisor(uint16_t divisor) {
    const uint8_t lcr = In(LCR);
    Out(LCR, static_cast<uint8_t>(lcr | 0x80));
    Out(DLL, static_cast<uint8_t>(divisor & 0xFF));
    Out(DLM, static_cast<uint8_t>(divisor >> 8));
    Out(LCR, lcr);
  }
  // IRQ 4's request bit in the first controller's IRR.
  bool Irq4Requested() {
    pc::PortOut(0x20, 0x0A);
    return (pc::PortIn(0x20) & 0x10) != 0;
  }
  void AcknowledgeIrq4() {
    pc::PortOut(0x20, 0x0C);  // poll: takes the request into service
    pc::PortIn(0x20);
    pc::PortOut(0x20, 0x20);
  }

  uint16_t base = 0x3F8;

 private:
  std::unique_ptr<testpc::TestPc> pc_;
};

}  // namespace uarttest
