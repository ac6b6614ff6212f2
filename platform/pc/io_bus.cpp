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
  bool overlapped = false;  // a later mapping takes some of its ports
};

std::vector<PortRange>& Ranges() {
  static std::vector<PortRange> ranges;
  return ranges;
}

// The range the last access found, when no later mapping covers any of its
// ports: a driver works one device's ports at a time. Forgotten whenever
// the map changes.
const PortRange* g_last = nullptr;

const PortRange* Find(uint16_t port) {
  if (g_last != nullptr && port >= g_last->first && port <= g_last->last) return g_last;
  const auto& ranges = Ranges();
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    if (port >= it->first && port <= it->last) {
      if (!it->overlapped) g_last = &*it;
      return &*it;
    }
  return nullptr;
}

}  // namespace

void IoBusReset() {
  Ranges().clear();
  g_last = nullptr;
}

void MapPorts(uint16_t first, uint16_t last, PortReadHandler in, PortWriteHandler out) {
  if (first > last) return;
  for (PortRange& earlier : Ranges())
    if (earlier.first <= last && first <= earlier.last) earlier.overlapped = true;
  Ranges().push_back({first, last, in, out});
  g_last = nullptr;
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
