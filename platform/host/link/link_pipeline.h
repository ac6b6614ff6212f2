// A COM port's link as the PC sees it: a transport, the protocol layers over
// it (utf8, telnet) and the out= capture, stacked in this order from the
// door down:  door bytes -> capture -> utf8 -> telnet -> transport.
//
// Read and Write never block. Write takes a byte only when its whole wire
// form has gone to the transport, or when the transport took part of it (the
// rest, a few bytes at most, goes out first at the next call), so the link
// never holds more than one character of the door's output: a peer that does
// not read holds the driver's transmitter, as a slow line would.
//
// The link is a Waitable: its descriptor is waited on for input while it has
// nothing decoded that the PC has not taken, and for output while the
// transmitter is held. The PC is expected to call Read, Write or Carrier at
// every pump; each of them moves pending work along.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/host/event_loop.h"
#include "platform/host/link/link_capture_out.h"
#include "platform/host/link/link_codec.h"
#include "platform/host/link/link_transport.h"
#include "platform/pc/host_interfaces.h"

namespace host {

class LinkPipeline : public pc::SerialLink, public Waitable {
 public:
  // `codecs` from the door down.
  LinkPipeline(std::unique_ptr<LinkTransport> transport,
               std::vector<std::unique_ptr<LinkCodec>> codecs,
               std::unique_ptr<CaptureOut> capture, bool paced);
  ~LinkPipeline() override;
  LinkPipeline(const LinkPipeline&) = delete;
  LinkPipeline& operator=(const LinkPipeline&) = delete;

  // Let the host's waits include this link (until Finish).
  void Register();

  size_t Read(uint8_t* buf, size_t max) override;
  size_t Write(const uint8_t* buf, size_t n) override;
  bool Carrier() override;
  void SetLine(uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) override;
  void SetModemLines(bool dtr, bool rts) override;
  bool Paced() const override { return paced_; }
  void Finish() override;

  int Fd() const override;
  bool WantsWrite() const override;
  uint64_t NextDue() const override;

  // Wire bytes waiting for the transport (a split character, protocol answers).
  size_t PendingWireBytes() const { return pending_.size(); }

 private:
  // Waits for output on a separate descriptor (stdio writes to 1, reads 0).
  class OutputWaiter : public Waitable {
   public:
    explicit OutputWaiter(const LinkPipeline* link) : link_(link) {}
    int Fd() const override;
    bool WantsWrite() const override;

   private:
    const LinkPipeline* link_;
  };

  bool Live() const;
  bool TransmitterHeld() const;
  void Service();
  void FlushPending();
  void Fill();
  void EncodeFrom(size_t layer, const uint8_t* in, size_t n, std::string* out);
  void Unregister();

  std::unique_ptr<LinkTransport> transport_;
  std::vector<std::unique_ptr<LinkCodec>> codecs_;
  std::unique_ptr<CaptureOut> capture_;
  bool paced_;
  bool finished_ = false;
  bool registered_ = false;
  bool held_ = false;         // the last Write could not take all it was offered
  std::string pending_;       // wire bytes, sent before anything else
  std::string decoded_;       // door bytes received, not yet taken by Read
  size_t decoded_pos_ = 0;
  std::string wire_;          // scratch for Write
  std::vector<size_t> ends_;  // scratch: end of each door byte's wire form
  OutputWaiter output_waiter_{this};
};

}  // namespace host
