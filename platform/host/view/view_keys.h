// Turning the bytes a host terminal sends into PC keys: characters, control
// keys, and the escape sequences of the common terminal types (xterm, tmux and
// screen, the Linux console) for function, cursor and editing keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace host {

// A PC key: low byte the character (0 for an extended key), high byte the
// scan code.
constexpr uint16_t PcKey(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}
constexpr uint16_t ExtendedKey(uint8_t scan) { return PcKey(scan, 0); }

// What the front of a byte stream stands for.
struct DecodedKey {
  enum Kind {
    kKey,       // `key` is a PC key made of the first `length` bytes
    kSkip,      // the first `length` bytes stand for no PC key (drop them)
    kNeedMore,  // the bytes so far may be the start of a longer sequence
  };
  Kind kind;
  size_t length;
  uint16_t key;
};

// Decodes the first key of bytes[0..n). `complete` says that no more bytes
// are coming now (the terminal has been quiet for a while): a lone ESC is
// then the Esc key, and an unfinished sequence is given up. With complete
// false, an ESC or a partial UTF-8 character at the end asks for more.
DecodedKey DecodeTerminalKey(const uint8_t* bytes, size_t n, bool complete);

// Every key of a whole byte string, the end taken as complete.
std::vector<uint16_t> DecodeTerminalKeys(std::string_view bytes);

}  // namespace host
