#include "platform/host/link/link_pipeline.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/host/link/link_detect.h"
#include "platform/pc/machine.h"

namespace host {
namespace {

// How long the end of the program waits for a peer that takes nothing of
// the last bytes (a caller who stays connected but stopped reading) before
// they are dropped: the end has to go on when the BBS ends the door.
constexpr int kFinishStallMillis = 2000;

constexpr short kInputEvents = POLLIN | POLLPRI | POLLHUP | POLLERR | POLLRDHUP;

}  // namespace

LinkPipeline::LinkPipeline(std::unique_ptr<LinkTransport> transport,
                           std::vector<std::unique_ptr<LinkCodec>> codecs,
                           std::unique_ptr<CaptureOut> capture, bool paced)
    : transport_(std::move(transport)),
      codecs_(std::move(codecs)),
      capture_(std::move(capture)),
      paced_(paced),
      scratch_(2 * codecs_.size()) {
  for (size_t layer = 0; layer < codecs_.size(); ++layer) {
    if (auto* detect = dynamic_cast<DetectCodec*>(codecs_[layer].get())) {
      detect_ = detect;
      detect_layer_ = layer;
    }
  }
  // Layers that speak first (telnet offers its options) do so now, each
  // through the layers below it.
  for (size_t layer = 0; layer < codecs_.size(); ++layer) {
    std::string reply;
    codecs_[layer]->Start(&reply);
    if (!reply.empty())
      EncodeFrom(layer + 1, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  }
  Flush();
}

LinkPipeline::~LinkPipeline() {
  Finish();
  Unregister();
}

void LinkPipeline::Register() {
  if (registered_ || finished_) return;
  AddWaitable(this);
  AddWaitable(&output_waiter_);
  registered_ = true;
  NoteTransport();
}

void LinkPipeline::Unregister() {
  if (!registered_) return;
  RemoveWaitable(&output_waiter_);
  RemoveWaitable(this);
  registered_ = false;
}

// Each layer writes into a buffer of its own that keeps its size from call
// to call, so that encoding a batch allocates nothing once the link runs.
void LinkPipeline::EncodeFrom(size_t layer, const uint8_t* in, size_t n) {
  for (; layer < codecs_.size(); ++layer) {
    std::string& encoded = scratch_[layer];
    encoded.clear();
    codecs_[layer]->Encode(in, n, &encoded);
    in = reinterpret_cast<const uint8_t*>(encoded.data());
    n = encoded.size();
  }
  out_.append(reinterpret_cast<const char*>(in), n);
}

void LinkPipeline::FlushCapture() {
  if (captured_.empty()) return;
  if (capture_) capture_->Append(reinterpret_cast<const uint8_t*>(captured_.data()), captured_.size());
  captured_.clear();
}

void LinkPipeline::Flush() {
  FlushCapture();
  if (out_pos_ == out_.size() || !transport_->Connected()) {
    out_.clear();
    out_pos_ = 0;
    stalled_ = false;
    return;
  }
  const size_t sent = transport_->Send(reinterpret_cast<const uint8_t*>(out_.data()) + out_pos_,
                                      out_.size() - out_pos_);
  NoteTransport();
  out_pos_ += sent;
  // When the peer began to take nothing, for the end's wait.
  if (sent > 0) {
    stalled_ = false;
  } else if (!stalled_) {
    stalled_ = true;
    stalled_since_ = std::chrono::steady_clock::now();
  }
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  } else if (out_pos_ >= kBatchBytes) {
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
}

bool LinkPipeline::MayReceive() const {
  // A transport without a descriptor to wait on (a script, a connection
  // whose last bytes are still to be read), or a link that no wait looks at
  // for it, is looked at every time.
  return input_ready_ || !registered_ || transport_->InputFd() < 0;
}

void LinkPipeline::Fill() {
  // The PC looks at the link at every call it makes into the driver; most
  // looks find the descriptor not ready and end here.
  if (MayReceive()) Receive();
}

void LinkPipeline::Receive() {
  uint8_t* raw = received_.data();
  size_t n = transport_->Receive(raw, received_.size());
  NoteTransport();
  // Less than a full read: the descriptor has nothing more now; the next
  // wait tells when it has.
  if (n < received_.size()) input_ready_ = false;
  if (n == 0) return;
  DecodeBelow(codecs_.size(), raw, n);
}

void LinkPipeline::DecodeBelow(size_t top, const uint8_t* data, size_t n) {
  for (size_t layer = top; layer-- > 0;) {
    std::string& out = scratch_[codecs_.size() + layer];
    out.clear();
    reply_.clear();
    codecs_[layer]->Decode(data, n, &out, &reply_);
    if (!reply_.empty())
      EncodeFrom(layer + 1, reinterpret_cast<const uint8_t*>(reply_.data()), reply_.size());
    data = reinterpret_cast<const uint8_t*>(out.data());
    n = out.size();
  }
  if (decoded_pos_ == decoded_.size()) {
    decoded_.clear();
    decoded_pos_ = 0;
  }
  decoded_.append(reinterpret_cast<const char*>(data), n);
}

void LinkPipeline::AskCaller() {
  if (detect_ == nullptr || finished_ || detect_->Asked()) return;
  std::string questions;
  detect_->Ask(&questions);
  EncodeFrom(detect_layer_ + 1, reinterpret_cast<const uint8_t*>(questions.data()), questions.size());
  Flush();
}

bool LinkPipeline::AskingCaller() const { return detect_ != nullptr && detect_->Asking(); }

void LinkPipeline::LookForAnswers() {
  if (!AskingCaller()) return;
  Flush();
  if (!finished_) Fill();
  if (!detect_->Settled() && !finished_ && transport_->Connected()) return;
  std::string keys, held;
  detect_->End(&keys, &held);
  if (!trace_name_.empty()) pc::Trace(trace_name_ + " caller " + detect_->Summary());
  // The keys have passed the detect stage and the layers below it already.
  DecodeBelow(detect_layer_, reinterpret_cast<const uint8_t*>(keys.data()), keys.size());
  keys_wait_for_first_byte_ = !keys.empty() && held.empty();
  if (!held.empty())
    EncodeFrom(detect_layer_, reinterpret_cast<const uint8_t*>(held.data()), held.size());
  Flush();
}

size_t LinkPipeline::Read(uint8_t* buf, size_t max) {
  if (finished_) return 0;
  if (keys_wait_for_first_byte_) {
    Fill();  // the caller's bytes keep coming in, behind those keys
    return 0;
  }
  if (decoded_pos_ == decoded_.size()) Fill();
  size_t got = std::min(max, decoded_.size() - decoded_pos_);
  if (got == 0) return 0;
  std::memcpy(buf, decoded_.data() + decoded_pos_, got);
  decoded_pos_ += got;
  // Drained while the descriptor may hold more: look at once, so that the
  // descriptor is waited on only while the kernel holds nothing for the PC.
  if (decoded_pos_ == decoded_.size()) Fill();
  return got;
}

size_t LinkPipeline::Write(const uint8_t* buf, size_t n) {
  if (finished_) return n;
  if (n == 0) return 0;
  keys_wait_for_first_byte_ = false;
  // Without carrier the bytes still leave the driver, and go nowhere: the
  // batch they fill is thrown away when it is pushed out, so nothing holds.
  size_t taken = 0;
  while (taken < n) {
    if (PendingWireBytes() >= kBatchBytes) {
      Flush();
      if (PendingWireBytes() >= kBatchBytes) break;
    }
    const size_t take = std::min(n - taken, kBatchBytes - PendingWireBytes());
    if (codecs_.empty())
      out_.append(reinterpret_cast<const char*>(buf + taken), take);
    else
      EncodeFrom(0, buf + taken, take);
    if (capture_) {
      captured_.append(reinterpret_cast<const char*>(buf + taken), take);
      if (captured_.size() >= kBatchBytes) FlushCapture();
    }
    taken += take;
  }
  if (PendingWireBytes() >= kBatchBytes) Flush();
  held_ = taken < n;
  return taken;
}

void LinkPipeline::LookForHangUp() {
  // Look at the transport, so that a peer that went away is noticed even
  // while the PC takes no bytes.
  if (decoded_pos_ == decoded_.size()) Fill();
  if (decoded_pos_ < decoded_.size()) {
    transport_->NoticeHangUp();
    NoteTransport();
  }
}

bool LinkPipeline::Carrier() {
  if (finished_) return false;
  LookForHangUp();
  return transport_->Connected();
}

uint8_t LinkPipeline::ModemInputs() {
  // After the end nobody is on the line.
  if (finished_) return static_cast<uint8_t>(kCts | kDsr);
  LookForHangUp();
  return transport_->ModemInputs();
}

void LinkPipeline::SetLine(uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) {
  if (finished_) return;
  transport_->SetLine(rate, data_bits, parity, stop_bits);
}

void LinkPipeline::SetModemLines(bool dtr, bool rts) {
  if (finished_) return;
  // What the door sent before it dropped DTR was on the line before the
  // hang-up.
  if (!dtr) Flush();
  transport_->SetModemLines(dtr, rts);
  NoteTransport();
  if (!transport_->Connected()) {
    out_.clear();
    out_pos_ = 0;
    held_ = false;
  }
}

void LinkPipeline::Finish() {
  if (finished_) return;
  using Clock = std::chrono::steady_clock;
  const auto stall = std::chrono::milliseconds(kFinishStallMillis);
  // A peer that has taken nothing for a while already (while the driver
  // waited on it at the end) gets only the rest of the two seconds.
  auto deadline = (stalled_ ? stalled_since_ : Clock::now()) + stall;
  size_t left = PendingWireBytes();
  for (;;) {
    Flush();
    if (PendingWireBytes() == 0 || !transport_->Connected()) break;
    if (PendingWireBytes() < left) {
      left = PendingWireBytes();
      deadline = Clock::now() + stall;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (wait.count() <= 0) break;
    int fd = transport_->OutputFd();
    if (fd < 0) break;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(wait.count()));
  }
  if (PendingWireBytes() > 0 && transport_->Connected()) {
    dropped_at_end_ = PendingWireBytes();
    if (!trace_name_.empty())
      pc::Trace(trace_name_ + " dropped " + std::to_string(dropped_at_end_) + " bytes at end");
  }
  out_.clear();
  out_pos_ = 0;
  held_ = false;
  transport_->Finish();
  finished_ = true;
  NoteTransport();
  Unregister();
}

bool LinkPipeline::BeforeWait() {
  if (finished_) return false;
  Flush();
  // The PC holds bytes that found the batch full; with room now it can hand
  // them over at once. It gets that one pump: if it offers nothing, it has
  // nothing left (a purged buffer), and not blocking again would spin.
  if (held_ && PendingWireBytes() < kBatchBytes) {
    held_ = false;
    return true;
  }
  return false;
}

void LinkPipeline::Ready(short revents) {
  if (revents & kInputEvents) input_ready_ = true;
}

// Only a wait's Ready can make a registered descriptor that was read dry
// readable again; until then a look reads nothing and finds the carrier as
// it was. Bytes decoded and not yet taken, a transport without a descriptor
// (a script, a connection gone) or a carrier that changes on its own (a
// serial device) need a look every time.
bool LinkPipeline::UnchangedSinceLastLook() const {
  return transport_watched_ && registered_ && !input_ready_ && decoded_pos_ == decoded_.size() &&
         !finished_;
}

void LinkPipeline::NoteTransport() {
  transport_watched_ = transport_->InputFd() >= 0 && !transport_->CarrierWithoutInput();
}

bool LinkPipeline::NeedsLooking() const {
  return !finished_ && transport_->CarrierWithoutInput();
}

int LinkPipeline::Fd() const {
  if (finished_) return -1;
  int in = transport_->InputFd();
  // Input the PC has not taken yet: more of it is no reason to wake up.
  if (decoded_pos_ < decoded_.size() && !WantsWrite()) return -1;
  return in;
}

bool LinkPipeline::WantsWrite() const {
  if (finished_ || PendingWireBytes() == 0) return false;
  int out = transport_->OutputFd();
  return out >= 0 && out == transport_->InputFd();
}

uint64_t LinkPipeline::NextDue() const {
  if (finished_) return UINT64_MAX;
  return std::min(transport_->NextDue(), AskingCaller() ? detect_->Due() : UINT64_MAX);
}

int LinkPipeline::OutputWaiter::Fd() const { return WantsWrite() ? link_->transport_->OutputFd() : -1; }

bool LinkPipeline::OutputWaiter::WantsWrite() const {
  if (link_->finished_ || link_->PendingWireBytes() == 0) return false;
  int out = link_->transport_->OutputFd();
  return out >= 0 && out != link_->transport_->InputFd();
}

}  // namespace host
