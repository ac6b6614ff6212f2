// Who may use a door's local console: the user the door runs as, root, and,
// when a group is allowed, that group's members. The connecting process's
// user is taken from the socket (SO_PEERCRED), never from what it says.
#pragma once
#include <sys/types.h>

#include <optional>
#include <vector>

namespace host::console {

struct Peer {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // the user's supplementary groups
};

// `owner`: the door's user; `group`: the allowed group, if any.
bool PeerAllowed(const Peer& peer, uid_t owner, std::optional<gid_t> group);

// The peer of a connected Unix socket, with its user's groups; false when
// the system does not say.
bool ReadPeer(int fd, Peer* peer);

}  // namespace host::console
