// The FOSSIL back end's calls: each one interrupt 14h with the port in DX.
#include "serial/fossil/fossil_client.h"

#include "platform/pc/fossil_driver.h"
#include "platform/pc/registers.h"

uint8_t FossilPort = kNoFossilPort;

namespace {

constexpr uint16_t kSignature = 0x1954;
constexpr uint16_t kInitMagic = 0x4F50;

// The byte in which the standard lets a driver mark a Control-C from the
// caller. The door never reads it; the driver is told where it lives as a
// segment:offset in the program's data, which is what a DOS driver expects.
uint8_t BreakFlag = 0;
constexpr uint16_t kBreakFlagSegment = 0x1000;
constexpr uint16_t kBreakFlagOffset = 0x0100;

pc::Registers Call(uint8_t function, uint8_t port, uint8_t al = 0) {
  pc::Registers r;
  r.set_ah(function);
  r.set_al(al);
  r.dx = port;  // DH = 0
  pc::Int14(r);
  return r;
}

struct RateCode {
  uint32_t rate;
  uint8_t bits;
};

// Bits 7-5 of the line parameter byte. The standard's own codes for 300 and
// 600 are used as well; no other rate has one.
constexpr RateCode kRateCodes[] = {
    {300, 0x40},  {600, 0x60},  {1200, 0x80},  {2400, 0xA0},
    {4800, 0xC0}, {9600, 0xE0}, {19200, 0x00}, {38400, 0x20},
};

}  // namespace

bool LineParamByte(uint32_t rate, uint8_t data_bits, uint8_t parity, uint8_t stop_bits,
                   uint8_t* byte) {
  const RateCode* code = nullptr;
  for (const RateCode& c : kRateCodes)
    if (c.rate == rate) code = &c;
  if (code == nullptr) return false;
  uint8_t b = code->bits;
  if (data_bits >= 5 && data_bits <= 8) b = static_cast<uint8_t>(b + (data_bits - 5));
  if (parity == 'O') b |= 0x08;
  if (parity == 'E') b |= 0x18;
  if (stop_bits == 2) b |= 0x04;
  *byte = b;
  return true;
}

bool OpenPort(uint8_t port) {
  pc::Registers r;
  r.set_ah(0x04);
  r.dx = port;
  r.bx = kInitMagic;
  r.es = kBreakFlagSegment;
  r.cx = kBreakFlagOffset;
  BreakFlag = 0;
  pc::Int14(r);
  bool present = r.ax == kSignature;
  FossilPort = present ? port : kNoFossilPort;
  return present;
}

void SetLineParams(uint8_t port, uint32_t rate, uint8_t parity, uint8_t data_bits,
                   uint8_t stop_bits) {
  uint8_t byte = 0;
  if (LineParamByte(rate, data_bits, parity, stop_bits, &byte)) Call(0x00, port, byte);
  FossilPort = port;
}

void SendChar(uint8_t ch) { Call(0x01, FossilPort, ch); }

uint8_t ReceiveChar() { return Call(0x02, FossilPort).al(); }

bool CharReady() { return (Call(0x03, FossilPort).ah() & 0x01) != 0; }

bool CarrierPresent() { return (Call(0x03, FossilPort).al() & 0x80) != 0; }

void DrainOutput(uint8_t port) { Call(0x08, port); }

void ClosePort(uint8_t port) {
  Call(0x05, port);
  FossilPort = kNoFossilPort;
}
