// Who is logged in: random session tokens (the browser's cookie), each for
// every node or for one node (a one-tap link), lapsing after 12 hours
// without use. Only a hash of each token is kept.
#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace web {

constexpr std::chrono::hours kSessionIdle{12};
constexpr size_t kMaxSessions = 256;

struct Session {
  int node = 0;  // 0: every node; else that node alone
  std::chrono::steady_clock::time_point last_used;
};

class SessionStore {
 public:
  using Clock = std::chrono::steady_clock;
  // A new session's token (43 characters of base64url).
  std::string Create(int node, Clock::time_point now);
  // The session of a token that is still good at `now` (its use noted).
  std::optional<Session> Find(const std::string& token, Clock::time_point now);
  void Remove(const std::string& token);
  size_t Size() const { return sessions_.size(); }

 private:
  static std::string Key(const std::string& token);
  std::map<std::string, Session> sessions_;
};

// Failed logins per address: at most kFailuresPerMinute in a minute, then
// the address is refused until the oldest of them is a minute old.
constexpr int kFailuresPerMinute = 5;

class LoginLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  // Seconds until the address may try again; 0 when it may now.
  int WaitSeconds(const std::string& address, Clock::time_point now);
  void Failed(const std::string& address, Clock::time_point now);

 private:
  void Prune(Clock::time_point now);
  std::map<std::string, std::vector<Clock::time_point>> failures_;
};

}  // namespace web
