// The one DoorState of the run.
#include "doorkit/session/door_state.h"

DoorState Door;

// Every field back to its start value; the capture file is left closed
// (whatever it held is dropped, not closed through DOS).
void ResetDoorState() { Door = DoorState{}; }
