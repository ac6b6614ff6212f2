/*
 * Decides whether a connected process may use the console, from the uid and gid the kernel reports
 * and the group database's list for that uid.
 */
#include "platform/host/console/peer_credentials.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace host::console {

bool PeerAllowed(const Peer& peer, uid_t owner, std::optional<gid_t> group) {
  if (peer.uid == owner || peer.uid == 0) return true;
  if (!group) return false;
  return peer.gid == *group ||
         std::find(peer.groups.begin(), peer.groups.end(), *group) != peer.groups.end();
}

bool ReadPeer(int fd, Peer* peer) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  peer->uid = cred.uid;
  peer->gid = cred.gid;
  peer->groups.clear();
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(cred.uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr) {
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // With more than 64 groups this returns -1 and sets n to the count needed, so the list grows
    // and the call is repeated; a second failure leaves it empty, and just peer.gid can match the
    // group.
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
      groups.resize(static_cast<size_t>(n));
      if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) n = 0;
    }
    groups.resize(static_cast<size_t>(std::max(n, 0)));
    peer->groups = groups;
  }
  return true;
}

}  // namespace host::console
