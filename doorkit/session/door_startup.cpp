// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/session/door_startup.h"
void DoorKitInit() { std::abort(); }
void DoorStartup() { std::abort(); }
void FatalError(const Text&) { std::abort(); }
void DoorShutdown() { std::abort(); }
void LocalMessageLine(const Text&) { std::abort(); }
