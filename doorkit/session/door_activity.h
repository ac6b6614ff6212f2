// Telling the machine what the door is doing, through the PC's multiplex
// interrupt (2Fh): the sysop's watch list and the page alert follow it.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"

enum class DoorActivity : uint8_t { ActivityIdle = 0, ActivityWaiting = 1, ActivityPaging = 2, ActivityChat = 3 };

// The caller's name and time left go with every report; `reason` only with
// ActivityPaging. A machine without the service hears nothing.
void TellActivity(DoorActivity activity, const Text& reason = Text());
