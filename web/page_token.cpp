/*
 * Makes and checks signed page links and remembers which were spent. LoadOrMakeLinkKey supplies
 * the key under which MakePageToken signs and ReadPageToken checks the text "NODE.START.EXPIRY".
 * ReadPageToken proves only form and signature; UsedTokens::Use then judges the times and admits
 * each claim once. Load comes before the first Use, or the claims recorded by an earlier run are
 * not known.
 */
#include "web/page_token.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <vector>

namespace web {
namespace {

// The 32 bytes of the MAC become 43 characters of an alphabet without a dot, so the result can
// stand as the last dotted part of a token.
std::string Mac(const LinkKey& key, const std::string& text) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&st, mac);
  char out[sodium_base64_ENCODED_LEN(sizeof mac, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, mac, sizeof mac, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

// A decimal number of digits only, without a sign or leading zeros.
bool Number(const std::string& s, int64_t* v) {
  // Eighteen digits always fit an int64_t, whose largest value has nineteen. "0" passes, "07" does
  // not, so a number has one spelling.
  if (s.empty() || s.size() > 18 || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string LinkKeyPath(const std::string& state_dir) { return state_dir + "/web-link.key"; }

bool LoadOrMakeLinkKey(const std::string& path, LinkKey* key, std::string* error) {
  if (sodium_init() < 0) {
    *error = "cannot start libsodium";
    return false;
  }
  // The first round reads the key or makes it; the second is there for a maker that lost the race
  // and now finds the winner's file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct stat st {};
      ssize_t n = -1;
      // A file of any other length is refused as it stands and never replaced by a new key.
      if (::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(key->size()))
        n = ::read(fd, key->data(), key->size());
      ::close(fd);
      if (n == static_cast<ssize_t>(key->size())) return true;
      *error = path + ": not a key of 32 bytes";
      return false;
    }
    // Only a missing file leads to making a key; an unreadable one or a symbolic link (O_NOFOLLOW)
    // is an error.
    if (errno != ENOENT) break;
    // Made under a name of its own and linked in place, so that a reader
    // never sees half a key and two makers at once agree on one.
    const std::string tmp = path + ".new." + std::to_string(::getpid());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) break;
    randombytes_buf(key->data(), key->size());
    const bool written = ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the path already exists, where rename would overwrite a key that another
    // process may already be using.
    const bool linked = written && ::link(tmp.c_str(), path.c_str()) == 0;
    ::unlink(tmp.c_str());
    if (linked) return true;
    if (!written) break;
    // Someone else made it meanwhile: read theirs.
  }
  *error = path + ": " + std::strerror(errno);
  return false;
}

std::string MakePageToken(const LinkKey& key, int node, int64_t start, int64_t expiry) {
  const std::string text = std::to_string(node) + "." + std::to_string(start) + "." + std::to_string(expiry);
  return text + "." + Mac(key, text);
}

std::optional<PageClaim> ReadPageToken(const LinkKey& key, const std::string& token) {
  // Bounds the work of splitting and signing before anything about the token is known.
  if (token.size() > 200) return std::nullopt;
  std::vector<std::string> parts;
  size_t from = 0;
  // "7.1000.1900.MAC" gives four parts; an empty part counts too, and is refused later by Number
  // or by the length of the MAC.
  for (;;) {
    const size_t dot = token.find('.', from);
    parts.push_back(token.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (parts.size() != 4) return std::nullopt;
  int64_t node, start, expiry;
  if (!Number(parts[0], &node) || !Number(parts[1], &start) || !Number(parts[2], &expiry)) return std::nullopt;
  if (node < 1 || node > 255) return std::nullopt;
  const std::string expected = Mac(key, parts[0] + "." + parts[1] + "." + parts[2]);
  // The lengths must agree first, since sodium_memcmp reads that many bytes from both; it takes
  // the same time wherever they differ.
  if (expected.size() != parts[3].size() ||
      sodium_memcmp(expected.data(), parts[3].data(), expected.size()) != 0)
    return std::nullopt;
  PageClaim claim;
  claim.node = static_cast<int>(node);
  claim.start = start;
  claim.expiry = expiry;
  claim.mac = parts[3];
  return claim;
}

void UsedTokens::Load(int64_t now) {
  // Without a path the spent tokens live in memory alone.
  if (path_.empty()) return;
  std::ifstream in(path_);
  int64_t expiry;
  std::string mac;
  while (in >> expiry >> mac)
    if (expiry > now) used_.insert({expiry, mac});
  // What has expired is left out of the file from now on.
  const std::string tmp = path_ + ".new";
  {
    // The shorter list is written beside the old file and renamed over it, so a failure here
    // leaves the old list in place and used_ already filled.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::string text;
    for (const auto& [e, m] : used_) text += std::to_string(e) + " " + m + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok) {
      ::unlink(tmp.c_str());
      return;
    }
  }
  ::rename(tmp.c_str(), path_.c_str());
}

bool UsedTokens::Use(const PageClaim& claim, int64_t now) {
  // The signed span is checked as well: start 1000 with expiry 1900 is the full 900 seconds,
  // expiry 1901 is refused.
  if (claim.expiry - claim.start > kLinkLifetimeSeconds || claim.expiry < claim.start) return false;
  // Allows a clock that runs up to a minute behind: start 1000 and expiry 1900 are good from 940
  // to 1899.
  if (now >= claim.expiry || now < claim.start - 60) return false;
  // The set is ordered by expiry, so the lapsed entries come first. Forgetting them cannot revive
  // a token, as the check above already refuses it.
  for (auto it = used_.begin(); it != used_.end() && it->first <= now;) it = used_.erase(it);
  if (!used_.insert({claim.expiry, claim.mac}).second) return false;
  if (!path_.empty()) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      const std::string line = std::to_string(claim.expiry) + " " + claim.mac + "\n";
      [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  return true;
}

}  // namespace web
