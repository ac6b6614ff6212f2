// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "doorkit/session/door_state.h"
DoorState Door;
void ResetDoorState() { std::abort(); }
