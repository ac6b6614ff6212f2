// The I/O port bus. Every access first pumps the devices, so that pending
// host input and device progress are seen at the instruction boundary of the
// port access, as the door's own atomicity assumptions expect.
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

const PortRange* Find(uint16_t port) {
  const auto& ranges = Ranges();
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    if (port >= it->first && port <= it->last) return &*it;
  return nullptr;
}

}  // namespace

void IoBusReset() { Ranges().clear(); }

void MapPorts(uint16_t first, uint16_t last, PortReadHandler in, PortWriteHandler out) {
  if (first > last) return;
  Ranges().push_back({first, last, in, out});
}

uint8_t PortIn(uint16_t port) {
  Pump();
  const PortRange* range = Find(port);
  if (range == nullptr || range->in == nullptr) return 0xFF;
  return range->in(port);
}

void PortOut(uint16_t port, uint8_t value) {
  Pump();
  const PortRange* range = Find(port);
  if (range != nullptr && range->out != nullptr) range->out(port, value);
}

}  // namespace pc
