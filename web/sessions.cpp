/*
 * Keeps login sessions and recent login failures in memory, so both are gone after a restart. Both
 * classes take the time from the caller and clear lapsed entries as they are called, without a
 * timer.
 */
#include "web/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace web {

// The raw 32-byte digest is the map's key, so the table never holds a token that a browser could
// present.
std::string SessionStore::Key(const std::string& token) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

std::string SessionStore::Create(int node, Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = now - it->second.last_used >= kSessionIdle ? sessions_.erase(it) : std::next(it);
  if (sessions_.size() >= kMaxSessions) {
    // Still full after the idle ones went: the session unused for longest gives way to the new
    // one.
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    sessions_.erase(oldest);
  }
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char text[sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sessions_[Key(text)] = Session{node, now};
  return text;
}

std::optional<Session> SessionStore::Find(const std::string& token, Clock::time_point now) {
  // Longer than any token Create makes (43 characters), so it is refused before hashing.
  if (token.empty() || token.size() > 64) return std::nullopt;
  auto it = sessions_.find(Key(token));
  if (it == sessions_.end()) return std::nullopt;
  if (now - it->second.last_used >= kSessionIdle) {
    sessions_.erase(it);
    return std::nullopt;
  }
  // Each use starts the 12 hours anew. The caller gets a copy, so changing it does not change the
  // stored session.
  it->second.last_used = now;
  return it->second;
}

void SessionStore::Remove(const std::string& token) { sessions_.erase(Key(token)); }

void LoginLimiter::Prune(Clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    auto& v = it->second;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto t) { return now - t >= std::chrono::minutes(1); }),
            v.end());
    it = v.empty() ? failures_.erase(it) : std::next(it);
  }
}

int LoginLimiter::WaitSeconds(const std::string& address, Clock::time_point now) {
  Prune(now);
  auto it = failures_.find(address);
  if (it == failures_.end() || static_cast<int>(it->second.size()) < kFailuresPerMinute) return 0;
  // Failures are appended in time order, so the front is the oldest. With failures at 0, 10, 20,
  // 30 and 40 seconds, a try at 45 waits 15. Rounding up keeps the answer above 0 while the
  // address is still refused.
  const auto until = it->second.front() + std::chrono::minutes(1);
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(until - now).count());
}

void LoginLimiter::Failed(const std::string& address, Clock::time_point now) {
  Prune(now);
  auto& v = failures_[address];
  v.push_back(now);
  // Only the newest count; an address cannot grow the table without bound.
  if (v.size() > static_cast<size_t>(kFailuresPerMinute)) v.erase(v.begin());
  if (failures_.size() > 4096) failures_.erase(failures_.begin());
}

}  // namespace web
