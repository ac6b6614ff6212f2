#include "platform/host/link/link_telnet.h"

namespace host {
namespace {

// What the link agrees to: it will transmit binary, suppress go-ahead and
// echo; it asks the client to transmit binary and suppress go-ahead, and
// refuses to let the client echo. Anything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr const char* kHome = "\x1b[H";

}  // namespace

TelnetCodec::TelnetCodec(bool passive)
    : telnet_(telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this)), passive_(passive) {}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* codec = static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      codec->Data(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (codec->send_) codec->send_->append(event->data.buffer, event->data.size);
      break;
    default:
      // Commands, negotiation (answered by the library), sub-negotiation and
      // protocol warnings: nothing of them reaches the door.
      break;
  }
}

void TelnetCodec::Data(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = bytes[i];
    if (after_cr_ && (c == '\0' || c == '\n')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (data_) data_->push_back(c);
  }
}

void TelnetCodec::Start(std::string* reply) {
  if (!telnet_ || passive_) return;
  send_ = reply;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  send_ = nullptr;
  // Answering the call, the cursor goes home: a telnet client has printed its
  // own lines ("Connected to ...") on a terminal that, unlike a BBS terminal,
  // does not home the cursor when the screen is cleared, and the door's
  // screens are laid out from the top left corner.
  reply->append(kHome);
}

void TelnetCodec::Encode(const uint8_t* in, size_t n, std::string* out) {
  if (!telnet_) {
    out->append(reinterpret_cast<const char*>(in), n);
    return;
  }
  send_ = out;
  telnet_send(telnet_, reinterpret_cast<const char*>(in), n);
  send_ = nullptr;
}

void TelnetCodec::Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) {
  if (!telnet_) {
    out->append(reinterpret_cast<const char*>(in), n);
    return;
  }
  data_ = out;
  send_ = reply;
  telnet_recv(telnet_, reinterpret_cast<const char*>(in), n);
  data_ = nullptr;
  send_ = nullptr;
}

}  // namespace host
