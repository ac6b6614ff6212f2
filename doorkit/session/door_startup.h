// Door start-up and shutdown.
#pragma once
#include "doorkit/console/text.h"

// The door kit's part of the program's main block: SessionStartTicks, then
// DoorStartup.
void DoorKitInit();
void DoorStartup();
[[noreturn]] void FatalError(const Text& message);
void DoorShutdown();
// Write a line on the local screen only (start-up messages without banner).
void LocalMessageLine(const Text& message);
