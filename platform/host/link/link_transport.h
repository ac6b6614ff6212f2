// The bottom of a link: what actually carries the caller's bytes (a
// descriptor, a scripted caller). Every call is non-blocking.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/pc/host_interfaces.h"

namespace host {

class LinkTransport {
 public:
  virtual ~LinkTransport() = default;
  // Bytes from the peer that are here now, at most max; 0 when none.
  virtual size_t Receive(uint8_t* buf, size_t max) = 0;
  // Bytes to the peer; how many it took now. Once the connection is gone
  // everything is taken (and goes nowhere, as on a line without carrier).
  virtual size_t Send(const uint8_t* buf, size_t n) = 0;
  // The connection as the transport sees it: the carrier.
  virtual bool Connected() const = 0;
  // The modem lines toward the PC as bits of the modem status register
  // (pc::SerialLink::ModemInputs). Without real lines: CTS and DSR always
  // on, no ring, DCD while connected.
  virtual uint8_t ModemInputs() const {
    return static_cast<uint8_t>(pc::SerialLink::kCts | pc::SerialLink::kDsr |
                                (Connected() ? pc::SerialLink::kDcd : 0));
  }
  // Look whether the peer has gone although unread bytes keep Receive from
  // reaching the end of the connection (those bytes stay receivable).
  virtual void NoticeHangUp() {}
  // Descriptors to wait on, -1 for none (also once the connection is gone).
  virtual int InputFd() const { return -1; }
  virtual int OutputFd() const { return -1; }
  // The carrier can change without the input descriptor becoming ready (a
  // serial device's DCD line read by the program), so it must be looked at
  // now and then even while nothing arrives.
  virtual bool CarrierWithoutInput() const { return false; }
  // The emulated time of the transport's next scripted event.
  virtual uint64_t NextDue() const { return UINT64_MAX; }
  virtual void SetLine(uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) {
    (void)rate, (void)data_bits, (void)parity, (void)stop_bits;
  }
  // Dropping DTR hangs up, unless the transport has real modem lines.
  virtual void SetModemLines(bool dtr, bool rts) {
    (void)rts;
    if (!dtr) HangUp();
  }
  virtual void HangUp() = 0;
  // The end of the program, after pending output went out: leave the
  // connection as its kind requires.
  virtual void Finish() = 0;
};

}  // namespace host
