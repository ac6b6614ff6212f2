// The console socket removed when a signal ends the program before (or
// after) its orderly end can: while the door still waits for its caller at
// start-up, and at a second signal during the end.
#pragma once
#include <string>

namespace host::console {

// From now on a SIGTERM, SIGHUP or SIGINT removes `path` and then takes its
// default course; a signal the program was started with ignored stays
// ignored. The program's own end handlers may replace these later.
void RemoveSocketOnSignal(const std::string& path);
// Removes the socket named above; safe in a signal handler. Does nothing
// once Forget() was called or when none was named.
void RemoveSocketFromSignal();
// The socket is gone by the orderly way: nothing left to remove.
void ForgetSocketForSignal();

}  // namespace host::console
