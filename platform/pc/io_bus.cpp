// The I/O port bus. Every access first pumps the devices, so that pending
// host input and device progress are seen at the instruction boundary of the
// port access, as the door's own atomicity assumptions expect. An interrupt
// handler runs with interrupts disabled: while the devices have nothing to
// be pumped for, its accesses go without (a handler that feeds the
// transmitter makes five accesses a character).
#include "platform/pc/io_bus.h"

#include <vector>
#include "platform/pc/device_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/io_ports.h"

namespace pc {
namespace {

struct PortRange {
  uint16_t first, last;
  PortReadHandler in;
  PortWriteHandler out;
};

std::vector<PortRange>& Ranges() {
  static std::vector<PortRange> ranges;
  return ranges;
}

// The range each port was last found in, by the port's low byte: a program
// works a few ports over and over (a UART's, the interrupt controller's, the
// video status register). Forgotten whenever the map changes.
struct Found {
  uint16_t port = 0;
  const PortRange* range = nullptr;
};
Found g_found[256];

void ForgetFound() {
  for (Found& f : g_found) f = Found{};
}

const PortRange* Search(uint16_t port) {
  const auto& ranges = Ranges();
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    if (port >= it->first && port <= it->last) {
      g_found[port & 0xFF] = Found{port, &*it};
      return &*it;
    }
  return nullptr;
}

inline const PortRange* Find(uint16_t port) {
  const Found& f = g_found[port & 0xFF];
  return f.range != nullptr && f.port == port ? f.range : Search(port);
}

}  // namespace

void IoBusReset() {
  Ranges().clear();
  ForgetFound();
}

void MapPorts(uint16_t first, uint16_t last, PortReadHandler in, PortWriteHandler out) {
  if (first > last) return;
  Ranges().push_back({first, last, in, out});
  ForgetFound();
}

uint8_t PortIn(uint16_t port) {
  if (!g_devices_settled || !InInterruptHandler()) Pump();
  const PortRange* range = Find(port);
  if (range == nullptr || range->in == nullptr) return 0xFF;
  return range->in(port);
}

void PortOut(uint16_t port, uint8_t value) {
  if (!g_devices_settled || !InInterruptHandler()) Pump();
  const PortRange* range = Find(port);
  if (range != nullptr && range->out != nullptr) range->out(port, value);
}

}  // namespace pc
