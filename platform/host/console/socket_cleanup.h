// The console socket removed when a signal ends the program before (or
// after) its orderly end can: while the door still waits for its caller at
// start-up, and at a second signal during the end.
#pragma once
#include <sys/types.h>

#include <string>

namespace host::console {

// From now on a SIGTERM, SIGHUP or SIGINT removes `path` and then takes its
// default course; a signal the program was started with ignored stays
// ignored. The program's own end handlers may replace these later. Only the
// socket this program made goes: what is at the path is removed only while
// it is still the file `dev` and `ino` name (the path may have been taken
// over since by another door's socket, or by anything else).
void RemoveSocketOnSignal(const std::string& path, dev_t dev, ino_t ino);
// Removes `path` only while it is still the socket `dev` and `ino` name;
// safe in a signal handler.
void RemoveSocketIfStill(const char* path, dev_t dev, ino_t ino);
// Removes the socket named above; safe in a signal handler. Does nothing
// once Forget() was called, when none was named, or when the path holds
// something else now.
void RemoveSocketFromSignal();
// The socket is gone by the orderly way: nothing left to remove.
void ForgetSocketForSignal();

}  // namespace host::console
