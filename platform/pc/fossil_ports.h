// The FOSSIL driver's ports: buffers, line format, modem lines and carrier
// of every COM port the driver serves, and the transfer of bytes between the
// buffers and the links.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/pc/host_interfaces.h"

namespace pc::fossil {

constexpr size_t kOutputBufferSize = 1024;
constexpr size_t kInputBufferSize = 1024;

// A fixed ring of bytes.
template <size_t N>
class ByteRing {
 public:
  size_t Count() const { return count_; }
  size_t Room() const { return N - count_; }
  bool Empty() const { return count_ == 0; }
  bool Full() const { return count_ == N; }
  void Clear() { head_ = count_ = 0; }
  void Push(uint8_t b) {
    if (Full()) return;
    data_[(head_ + count_) % N] = b;
    ++count_;
  }
  uint8_t Front() const { return data_[head_]; }
  uint8_t Pop() {
    uint8_t b = data_[head_];
    Drop(1);
    return b;
  }
  // The oldest bytes that lie together in memory (for writing in one go).
  const uint8_t* Contiguous(size_t* n) const {
    *n = count_ < N - head_ ? count_ : N - head_;
    return data_ + head_;
  }
  void Drop(size_t n) {
    if (n > count_) n = count_;
    head_ = (head_ + n) % N;
    count_ -= n;
  }

 private:
  uint8_t data_[N] = {};
  size_t head_ = 0, count_ = 0;
};

struct LineFormat {
  uint32_t rate = 9600;
  uint8_t data_bits = 8;
  char parity = 'N';  // N, O or E
  uint8_t stop_bits = 1;
  friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

struct FossilPortState {
  SerialLink* link = nullptr;  // nullptr: the driver does not serve the port
  int com = 0;                 // COM number, 1-based, for the trace
  bool initialised = false;    // between functions 04h and 05h
  uint32_t locked_rate = 0;    // the rate the port is locked at; 0: none
  LineFormat line;
  bool dtr = true, rts = true;
  bool carrier = false;  // as last seen on the link
  ByteRing<kOutputBufferSize> out;
  ByteRing<kInputBufferSize> in;
  // Paced transmitter: the byte on the wire and when it has left.
  bool tx_busy = false;
  bool tx_held = false;  // the link could not take the byte that is done
  uint8_t tx_byte = 0;
  uint64_t tx_done_ns = 0;
  uint64_t tx_free_ns = 0;
  uint64_t tx_stream_ns = 0;  // the start of its back-to-back run
  // Paced receiver: the byte coming in over the wire and when it is in.
  bool rx_busy = false;
  bool rx_held = false;  // the byte that is in found the buffer full
  uint8_t rx_byte = 0;
  uint64_t rx_due_ns = 0;
  uint64_t rx_free_ns = 0;
  uint64_t rx_stream_ns = 0;  // the start of its back-to-back run
};

// The served port for FOSSIL port number `dx`, nullptr for any other.
FossilPortState* ServedPort(uint16_t dx);

// Every port in its start state (9600 8N1, DTR and RTS raised, buffers
// empty), the start state traced.
void ResetPorts();

// Move what is due: carrier changes, buffered output to the link, link
// input into the buffer. Paced links move one character per character time.
void ServicePort(FossilPortState& p);
// Only the transmitter's part: buffered output to the link (a byte the
// program just put in the buffer after the port was serviced).
void TransmitPending(FossilPortState& p);
void ServiceAllPorts();
// The next moment a paced port has a batch of characters due on its wire
// (kNever: none), so that waits end on time for it.
uint64_t NextDue();

// Change the line format or the modem lines; changes are traced and told to
// the link, settings that leave them as they were are not. A port locked at
// a rate keeps it: only the character format changes.
void ChangeLine(FossilPortState& p, const LineFormat& line);
void ChangeModemLines(FossilPortState& p, bool dtr, bool rts);

// Nothing buffered and nothing on the wire.
bool OutputEmpty(const FossilPortState& p);
// Let time pass for a wait on this port: up to the moment the paced
// characters' batch is due (PacedBatchWaitNs after the first of them is done)
// when one is on the wire, otherwise one idle poll.
void WaitStepTransmit(FossilPortState& p);
void WaitStepReceive(FossilPortState& p);

// Nanoseconds one character takes at the line format (start, data, parity
// and stop bits).
uint64_t CharTimeNs(const LineFormat& line);

}  // namespace pc::fossil
