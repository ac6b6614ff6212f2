// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/host/event_loop.h"
namespace host {
void AddWaitable(Waitable*) { std::abort(); }
void RemoveWaitable(Waitable*) { std::abort(); }
uint64_t NextScriptedEvent() { std::abort(); }
bool PollWaitables(int) { std::abort(); }
}
