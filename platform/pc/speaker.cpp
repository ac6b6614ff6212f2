// The PC speaker: its tones are traced and told to the local view.
#include "platform/pc/speaker.h"

#include <string>
#include "platform/pc/device_state.h"
#include "platform/pc/machine.h"

namespace pc {

void Sound(uint32_t hz) {
  Trace("tone " + std::to_string(hz));
  if (Host().screen != nullptr) Host().screen->ToneStarted();
}

void NoSound() { Trace("silence"); }

void Beep() {
  Trace("beep");
  if (Host().screen != nullptr) Host().screen->ToneStarted();
}

}  // namespace pc
