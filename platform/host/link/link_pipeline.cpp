#include "platform/host/link/link_pipeline.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace host {
namespace {

// How much wire output one round of Write encodes before offering it.
constexpr size_t kChunk = 4096;
// How long the end of the program waits for a peer to take the last bytes.
constexpr int kFinishMillis = 5000;

bool Writable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
}

}  // namespace

LinkPipeline::LinkPipeline(std::unique_ptr<LinkTransport> transport,
                           std::vector<std::unique_ptr<LinkCodec>> codecs,
                           std::unique_ptr<CaptureOut> capture, bool paced)
    : transport_(std::move(transport)),
      codecs_(std::move(codecs)),
      capture_(std::move(capture)),
      paced_(paced) {
  // Layers that speak first (telnet offers its options) do so now, each
  // through the layers below it.
  for (size_t layer = 0; layer < codecs_.size(); ++layer) {
    std::string reply;
    codecs_[layer]->Start(&reply);
    if (!reply.empty())
      EncodeFrom(layer + 1, reinterpret_cast<const uint8_t*>(reply.data()), reply.size(),
                 &pending_);
  }
  FlushPending();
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
}

void LinkPipeline::Unregister() {
  if (!registered_) return;
  RemoveWaitable(&output_waiter_);
  RemoveWaitable(this);
  registered_ = false;
}

void LinkPipeline::EncodeFrom(size_t layer, const uint8_t* in, size_t n, std::string* out) {
  if (layer == codecs_.size()) {
    out->append(reinterpret_cast<const char*>(in), n);
    return;
  }
  std::string encoded;
  codecs_[layer]->Encode(in, n, &encoded);
  EncodeFrom(layer + 1, reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), out);
}

void LinkPipeline::FlushPending() {
  if (pending_.empty()) return;
  if (!transport_->Connected()) {
    pending_.clear();
    return;
  }
  size_t sent =
      transport_->Send(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
  pending_.erase(0, sent);
}

void LinkPipeline::Service() {
  FlushPending();
  // A held transmitter is waited on for output. Once the descriptor takes
  // output again the PC has had its pump to offer more; if it did not, it
  // has nothing left, and waiting on the descriptor would only spin.
  if (held_ && pending_.empty() && Writable(transport_->OutputFd())) held_ = false;
}

void LinkPipeline::Fill() {
  uint8_t raw[4096];
  size_t n = transport_->Receive(raw, sizeof raw);
  if (n == 0) return;
  std::string data(reinterpret_cast<const char*>(raw), n);
  for (size_t layer = codecs_.size(); layer-- > 0;) {
    std::string out, reply;
    codecs_[layer]->Decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &out,
                           &reply);
    if (!reply.empty())
      EncodeFrom(layer + 1, reinterpret_cast<const uint8_t*>(reply.data()), reply.size(),
                 &pending_);
    data.swap(out);
  }
  if (decoded_pos_ == decoded_.size()) {
    decoded_.clear();
    decoded_pos_ = 0;
  }
  decoded_ += data;
  FlushPending();
}

size_t LinkPipeline::Read(uint8_t* buf, size_t max) {
  if (finished_) return 0;
  Service();
  if (decoded_pos_ == decoded_.size()) Fill();
  size_t got = std::min(max, decoded_.size() - decoded_pos_);
  if (got == 0) return 0;
  std::memcpy(buf, decoded_.data() + decoded_pos_, got);
  decoded_pos_ += got;
  // Drained: look for more at once, so that the descriptor is waited on only
  // while the kernel holds nothing for the PC.
  if (decoded_pos_ == decoded_.size()) Fill();
  return got;
}

size_t LinkPipeline::Write(const uint8_t* buf, size_t n) {
  if (finished_) return n;
  Service();
  if (n == 0) return 0;
  if (!transport_->Connected()) {
    // No carrier: the bytes leave the driver and go nowhere.
    held_ = false;
    if (capture_) capture_->Append(buf, n);
    return n;
  }
  if (!pending_.empty()) {
    held_ = true;
    return 0;
  }
  size_t consumed = 0;
  if (codecs_.empty()) {
    consumed = transport_->Send(buf, n);
  } else {
    while (consumed < n && pending_.empty()) {
      wire_.clear();
      ends_.clear();
      for (size_t i = consumed; i < n && wire_.size() < kChunk; ++i) {
        EncodeFrom(0, buf + i, 1, &wire_);
        ends_.push_back(wire_.size());
      }
      size_t sent = transport_->Send(reinterpret_cast<const uint8_t*>(wire_.data()), wire_.size());
      size_t whole = 0;
      while (whole < ends_.size() && ends_[whole] <= sent) ++whole;
      size_t start = whole == 0 ? 0 : ends_[whole - 1];
      if (whole < ends_.size() && start < sent) {
        // Part of this character went out: the rest goes before anything else.
        pending_.assign(wire_, sent, ends_[whole] - sent);
        ++whole;
      }
      consumed += whole;
      if (sent < wire_.size()) break;
    }
  }
  if (capture_ && consumed > 0) capture_->Append(buf, consumed);
  held_ = consumed < n;
  return consumed;
}

bool LinkPipeline::Carrier() {
  if (finished_) return false;
  Service();
  // Look at the transport, so that a peer that went away is noticed even
  // while the PC takes no bytes.
  if (decoded_pos_ == decoded_.size()) Fill();
  if (decoded_pos_ < decoded_.size()) transport_->NoticeHangUp();
  return transport_->Connected();
}

void LinkPipeline::SetLine(uint32_t rate, uint8_t data_bits, char parity, uint8_t stop_bits) {
  if (finished_) return;
  transport_->SetLine(rate, data_bits, parity, stop_bits);
}

void LinkPipeline::SetModemLines(bool dtr, bool rts) {
  if (finished_) return;
  transport_->SetModemLines(dtr, rts);
  if (!transport_->Connected()) {
    pending_.clear();
    held_ = false;
  }
}

void LinkPipeline::Finish() {
  if (finished_) return;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(kFinishMillis);
  for (;;) {
    FlushPending();
    if (pending_.empty() || !transport_->Connected()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    int fd = transport_->OutputFd();
    if (fd < 0) break;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
  pending_.clear();
  held_ = false;
  transport_->Finish();
  finished_ = true;
  Unregister();
}

bool LinkPipeline::TransmitterHeld() const { return !pending_.empty() || held_; }

int LinkPipeline::Fd() const {
  if (finished_) return -1;
  int in = transport_->InputFd();
  // Input the PC has not taken yet: more of it is no reason to wake up.
  if (decoded_pos_ < decoded_.size() && !WantsWrite()) return -1;
  return in;
}

bool LinkPipeline::WantsWrite() const {
  if (finished_ || !TransmitterHeld()) return false;
  int out = transport_->OutputFd();
  return out >= 0 && out == transport_->InputFd();
}

uint64_t LinkPipeline::NextDue() const {
  return finished_ ? UINT64_MAX : transport_->NextDue();
}

int LinkPipeline::OutputWaiter::Fd() const { return WantsWrite() ? link_->transport_->OutputFd() : -1; }

bool LinkPipeline::OutputWaiter::WantsWrite() const {
  if (link_->finished_ || !link_->TransmitterHeld()) return false;
  int out = link_->transport_->OutputFd();
  return out >= 0 && out != link_->transport_->InputFd();
}

}  // namespace host
