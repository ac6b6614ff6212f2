// Interrupt 2Fh with the activity service on multiplex number D7h.
#include "platform/pc/multiplex.h"

#include <string>
#include "platform/pc/machine.h"

namespace pc {
namespace {

// Strings arrive one byte per interrupt in a shared buffer, which a later call copies as the
// caller's name or a page's reason. Neither use empties it, so a clear must precede each new
// string. The host is told only when an activity is set, and that report carries the name stored
// before it.
constexpr size_t kTextRoom = 255;

struct ActivityService {
  std::string text;
  Activity last;
};

ActivityService& Service() {
  static ActivityService service;
  return service;
}

ActivityKind KindOf(uint8_t bl) {
  switch (bl) {
    case 1: return ActivityKind::WaitingForReason;
    case 2: return ActivityKind::Paging;
    case 3: return ActivityKind::InChat;
    default: return ActivityKind::Idle;
  }
}

void Report(Registers& r) {
  ActivityService& s = Service();
  s.last.kind = KindOf(r.bl());
  // CX is widened before the shift to keep its high bits: CX=1, DX=2 gives 65538, and FFFFh in
  // both gives -1.
  s.last.seconds_left = static_cast<int32_t>(static_cast<uint32_t>(r.cx) << 16 | r.dx);
  // Any other kind blanks the reason, so an earlier page's text does not linger.
  s.last.reason = s.last.kind == ActivityKind::Paging ? s.text : std::string();
  r.set_al(0);
  if (Host().activity != nullptr) Host().activity->ActivityReported(s.last);
}

// Cleared at every power-on, so that a new run starts with nobody named.
DeviceAtStart g_reset([] { Service() = ActivityService{}; });

}  // namespace

void Int2F(Registers& r) {
  if (r.ah() != kActivityMultiplexId) return;
  ActivityService& s = Service();
  switch (r.al()) {
    case kActivityCheck:
      r.set_al(0xFF);
      r.bx = kActivitySignature;
      break;
    case kActivityClearText:
      s.text.clear();
      break;
    case kActivityAppendText:
      if (s.text.size() < kTextRoom) s.text.push_back(static_cast<char>(r.dl()));
      break;
    case kActivitySetCaller:
      s.last.caller = s.text;
      break;
    case kActivitySet:
      Report(r);
      break;
    default:
      break;
  }
}

}  // namespace pc
