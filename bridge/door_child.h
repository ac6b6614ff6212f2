// The door as the launcher's child: started in its directory with its
// environment, waited for, and sent the BBS's SIGTERM, SIGHUP and SIGINT, so
// that the BBS ending the launcher gives the door's own ordinary end.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace bridge {

struct DoorCommand {
  std::string program;             // a path, or a name looked up in PATH
  std::vector<std::string> args;   // after the program's name
  std::string directory;           // where it runs
  std::map<std::string, std::string> environment;  // the whole environment
};

// The door's exit code, 128 + the signal's number when a signal ended it.
// Throws SetupError when it cannot be started.
int RunDoor(const DoorCommand& command);

}  // namespace bridge
