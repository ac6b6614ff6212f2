// The PC's I/O port bus: devices map the ports they answer; PortIn and
// PortOut (video_bios.h) reach them. A port that no device answers reads FFh
// and ignores writes. Mappings are made at every MachineStart (the bus starts
// empty); a later mapping of a port takes precedence over an earlier one.
#pragma once
#include <cstdint>

namespace pc {

using PortReadHandler = uint8_t (*)(uint16_t port);
using PortWriteHandler = void (*)(uint16_t port, uint8_t value);

// Ports first..last (inclusive) are answered by these handlers; either may be
// nullptr (reads FFh, writes ignored).
void MapPorts(uint16_t first, uint16_t last, PortReadHandler in, PortWriteHandler out);

}  // namespace pc
