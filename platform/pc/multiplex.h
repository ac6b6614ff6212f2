// Interrupt 2Fh, the multiplex interrupt, and the one service this PC keeps
// on it: the machine's activity service. As a DOS program tells a
// multitasker what it is doing, the door tells the machine whether it is
// waiting for a page's reason, paging (and why), in a chat, or idle; the host
// turns that into the sysop's watch list and the page alert.
#pragma once
#include <cstdint>
#include "platform/pc/registers.h"

namespace pc {

// The multiplex number of the activity service (AH), from the range DOS
// leaves to applications.
constexpr uint8_t kActivityMultiplexId = 0xD7;

// Functions of the activity service (AL), AH = kActivityMultiplexId:
//   00h  installation check: AL = FFh, BX = 5654h ("VT") when present.
//   01h  clear the text buffer.
//   02h  append the byte DL to the text buffer (at most 255 bytes are kept).
//   03h  the caller's name is the text buffer (CP437).
//   04h  the activity is BL (ActivityKind); CX:DX the seconds the caller has
//        left (CX high word); for ActivityKind::Paging the text buffer is the
//        reason (CP437). AL = 0 on return.
// Any other multiplex number or function leaves the registers as they were,
// as an interrupt 2Fh with nobody answering does.
enum : uint8_t {
  kActivityCheck = 0x00,
  kActivityClearText = 0x01,
  kActivityAppendText = 0x02,
  kActivitySetCaller = 0x03,
  kActivitySet = 0x04,
};
constexpr uint16_t kActivitySignature = 0x5654;

void Int2F(Registers& r);

}  // namespace pc
