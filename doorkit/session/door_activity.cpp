// The door's side of the machine's activity service: the texts go over one
// byte at a time, then the activity with the seconds left.
#include "doorkit/session/door_activity.h"

#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "doorkit/session/session_clock.h"
#include "platform/pc/multiplex.h"

namespace {

void Call(uint8_t function, pc::Registers& r) {
  r.set_ah(pc::kActivityMultiplexId);
  r.set_al(function);
  pc::Int2F(r);
}

bool ServicePresent() {
  pc::Registers r;
  Call(pc::kActivityCheck, r);
  return r.al() == 0xFF && r.bx == pc::kActivitySignature;
}

void PassText(const Text& text) {
  pc::Registers r;
  Call(pc::kActivityClearText, r);
  for (size_t i = 0; i < text.Length(); ++i) {
    r = pc::Registers();
    r.set_dl(text[i]);
    Call(pc::kActivityAppendText, r);
  }
}

}  // namespace

void TellActivity(DoorActivity activity, const Text& reason) {
  if (!ServicePresent()) return;
  pc::Registers r;
  PassText(UserName(Door.DoorInfo));
  Call(pc::kActivitySetCaller, r);
  PassText(activity == DoorActivity::ActivityPaging ? reason : Text());
  const uint32_t left = static_cast<uint32_t>(TimeLeft() < 0 ? 0 : TimeLeft());
  r = pc::Registers();
  r.set_bl(static_cast<uint8_t>(activity));
  r.cx = static_cast<uint16_t>(left >> 16);
  r.dx = static_cast<uint16_t>(left & 0xFFFF);
  Call(pc::kActivitySet, r);
}
