// Door start-up and shutdown.
#pragma once
#include "doorkit/console/text.h"

// The door kit's part of the program's main block: SessionStartTicks, then
// DoorStartup.
void DoorKitInit();
void DoorStartup();
[[noreturn]] void FatalError(const Text& message);
void DoorShutdown();
// A start-up message without banner: a line on the local screen (nothing to
// the caller), and the same line on standard error at the end.
void LocalMessageLine(const Text& message);
