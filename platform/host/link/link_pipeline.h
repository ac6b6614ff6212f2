// A COM port's link as the PC sees it: a transport, the protocol layers over
// it (home, utf8, telnet) and the out= capture, stacked in this order from the
// door down:  door bytes -> capture -> home -> utf8 -> telnet -> transport.
//
// Read and Write never block. Write encodes what the door sends into a
// batch of wire bytes that goes to the transport when the program waits
// (the host's wait asks every link to push out its batch first), when the
// batch reaches kBatchBytes, and at every end; so the door's output leaves
// in few large writes, in order, and no byte waits longer than the door's
// next wait. A peer that does not read fills the batch: Write then takes
// nothing more and the driver's transmitter is held, as on a slow line.
//
// The link is a Waitable: its descriptor is waited on for input while it has
// nothing decoded that the PC has not taken, and for output while its batch
// has bytes the transport did not take. The transport is read only when the
// wait found its descriptor ready (or it has none to wait on), not at every
// pump.
#pragma once
#include <array>
#include <chrono>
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

class DetectCodec;

class LinkPipeline : public pc::SerialLink, public Waitable {
 public:
  // Wire bytes the batch holds before it goes out without a wait.
  static constexpr size_t kBatchBytes = 4096;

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
  uint8_t ModemInputs() override;
  void SetLine(uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) override;
  void SetModemLines(bool dtr, bool rts) override;
  bool Paced() const override { return paced_; }
  bool UnchangedSinceLastLook() const override;
  void Finish() override;

  int Fd() const override;
  bool WantsWrite() const override;
  uint64_t NextDue() const override;
  bool BeforeWait() override;
  void Ready(short revents) override;
  bool NeedsLooking() const override;

  // The detect option: the questions to the caller's terminal go out now, and
  // until they are settled the door's bytes are held and its keys kept.
  bool Detects() const { return detect_ != nullptr; }
  void AskCaller();
  bool AskingCaller() const;
  // Take what came; settle the questions when answered, when their time is
  // over (the trace says what was found) or when the caller is gone.
  void LookForAnswers();

  // Wire bytes waiting for the transport (the batch, protocol answers).
  size_t PendingWireBytes() const { return out_.size() - out_pos_; }

  // The port's name for the trace ("COM1"): a Finish that has to drop wire
  // bytes the peer never took traces "COM1 dropped N bytes at end".
  void SetTraceName(std::string name) { trace_name_ = std::move(name); }
  // The wire bytes Finish dropped.
  size_t DroppedAtEnd() const { return dropped_at_end_; }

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
  // After every call that can change the transport's connection.
  void NoteTransport();
  void LookForHangUp();
  void Flush();
  void FlushCapture();
  void Fill();
  void Receive();
  bool MayReceive() const;
  // Encode bytes from layer `layer` down and append their wire form to out_.
  void EncodeFrom(size_t layer, const uint8_t* in, size_t n);
  // Decode bytes through the layers below `top` up to the door, into decoded_.
  void DecodeBelow(size_t top, const uint8_t* in, size_t n);
  void Unregister();

  std::unique_ptr<LinkTransport> transport_;
  std::vector<std::unique_ptr<LinkCodec>> codecs_;
  std::unique_ptr<CaptureOut> capture_;
  bool paced_;
  bool finished_ = false;
  bool registered_ = false;
  bool held_ = false;         // the last Write could not take all it was offered
  bool input_ready_ = true;   // the descriptor may have input (the wait said so)
  // The transport has a descriptor the waits watch and no carrier that
  // changes without input.
  bool transport_watched_ = false;
  std::string out_;           // wire bytes for the transport; sent from out_pos_
  size_t out_pos_ = 0;
  std::string captured_;      // door bytes for the out= file, not yet written
  std::string decoded_;       // door bytes received, not yet taken by Read
  size_t decoded_pos_ = 0;
  std::vector<std::string> scratch_;  // per layer: its output of one call
  std::string reply_;         // a layer's answers to the peer, one call
  std::array<uint8_t, 4096> received_;  // what one look at the transport reads
  OutputWaiter output_waiter_{this};
  std::string trace_name_;
  DetectCodec* detect_ = nullptr;  // among codecs_, at detect_layer_
  size_t detect_layer_ = 0;
  // Keys the caller typed while the questions were asked reach the door
  // after its first byte, when its port is surely open (opening a UART drops
  // what the chip holds).
  bool keys_wait_for_first_byte_ = false;
  size_t dropped_at_end_ = 0;
  bool stalled_ = false;  // the last send took nothing
  std::chrono::steady_clock::time_point stalled_since_;
};

}  // namespace host
