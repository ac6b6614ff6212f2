// telnet: the link speaks telnet. Outgoing 255 is doubled; incoming commands
// are answered and removed, so the door never sees them as keys. The link
// offers binary transmission both ways, suppress-go-ahead both ways, and
// echo on its side, so that a telnet client sends raw keys and shows only
// what the door echoes.
//
// Passive: another program (the BBS that hands the connection over) has
// negotiated already, so the link offers nothing when it opens; it still
// doubles 255, removes commands and answers what the client asks.
//
// A telnet client sends Enter as CR NUL or CR LF; the door expects CR alone,
// so a NUL or LF that directly follows a CR is dropped.
#pragma once
#include <cstddef>  // libtelnet.h uses size_t without declaring it
#include <libtelnet.h>

#include "platform/host/link/link_codec.h"

namespace host {

class TelnetCodec : public LinkCodec {
 public:
  explicit TelnetCodec(bool passive = false);
  ~TelnetCodec() override;
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  void Encode(const uint8_t* in, size_t n, std::string* out) override;
  void Decode(const uint8_t* in, size_t n, std::string* out, std::string* reply) override;
  void Start(std::string* reply) override;

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Data(const char* bytes, size_t n);

  telnet_t* telnet_;
  std::string* data_ = nullptr;  // where received data goes now
  std::string* send_ = nullptr;  // where bytes for the peer go now
  bool after_cr_ = false;
  bool passive_;
};

}  // namespace host
