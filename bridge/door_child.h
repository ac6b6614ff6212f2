// The door as the launcher's child: started in its directory with its
// environment, waited for, and sent the BBS's SIGTERM, SIGHUP and SIGINT, so
// that the BBS ending the launcher gives the door's own ordinary end. The
// door holds what must last as long as it runs (the node's lock, the page
// journal), and ends as at a hang-up (SIGHUP) when the launcher dies first.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bridge {

struct DoorCommand {
  std::string program;             // a path, or a name looked up in PATH
  std::vector<std::string> args;   // after the program's name
  std::string directory;           // where it runs
  std::map<std::string, std::string> environment;  // the whole environment
  std::vector<int> inherited;      // descriptors the door keeps, at the same numbers
};

// Told while the door runs, whenever `wake_fd` (when >= 0) becomes readable.
struct DoorWatch {
  int wake_fd = -1;
  std::function<void()> woken;
};

// The door's exit code, 128 + the signal's number when a signal ended it.
// Throws SetupError when it cannot be started.
int RunDoor(const DoorCommand& command, const DoorWatch& watch = {});

}  // namespace bridge
