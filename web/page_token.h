// The one-tap link of a page alert: a token naming a node and a page's start
// and expiry, signed with HMAC-SHA256 under a key that only the BBS's user
// can read (the launcher's state directory, made on first use). The launcher
// has the link made when a page starts (vantorel-web --page-link) and the
// web console lets a token in once, before it expires, for its node alone.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace web {

constexpr int64_t kLinkLifetimeSeconds = 15 * 60;

using LinkKey = std::array<unsigned char, 32>;

// The key's file in a state directory.
std::string LinkKeyPath(const std::string& state_dir);
// Reads the key, or makes it (mode 0600, never more open) when the file is
// not there yet; false and *error when neither can be done.
bool LoadOrMakeLinkKey(const std::string& path, LinkKey* key, std::string* error);

struct PageClaim {
  int node = 0;
  int64_t start = 0, expiry = 0;  // seconds since the epoch
  std::string mac;                // as the token carries it
};

// "NODE.START.EXPIRY.MAC", the MAC in base64url without padding.
std::string MakePageToken(const LinkKey& key, int node, int64_t start, int64_t expiry);
// The claim of a token whose form and MAC are right (the times unchecked).
std::optional<PageClaim> ReadPageToken(const LinkKey& key, const std::string& token);

// The tokens already used, so that each lets in once; kept in a file beside
// the key so that a restart of the web console does not let one in again.
class UsedTokens {
 public:
  explicit UsedTokens(std::string path = std::string()) : path_(std::move(path)) {}
  void Load(int64_t now);
  // True when the claim is good at `now` and was not used before; it is
  // used from then on.
  bool Use(const PageClaim& claim, int64_t now);

 private:
  std::string path_;
  std::set<std::pair<int64_t, std::string>> used_;  // expiry, mac
};

}  // namespace web
