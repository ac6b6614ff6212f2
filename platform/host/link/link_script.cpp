#include "platform/host/link/link_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace host {

ScriptTransport::ScriptTransport(std::vector<ScriptItem> items, EmulatedClock now) : now_(now) {
  uint64_t due = 0;
  for (const ScriptItem& item : items) {
    switch (item.kind) {
      case ScriptItem::Wait:
        if (item.seconds > 0) due += static_cast<uint64_t>(std::llround(item.seconds * 1e6));
        break;
      case ScriptItem::Byte:
        timed_.push_back({due, ScriptItem::Byte, item.value});
        break;
      case ScriptItem::Hangup:
        timed_.push_back({due, ScriptItem::Hangup, 0});
        break;
      case ScriptItem::ExtendedKey:  // a local key: not something a caller sends
        break;
    }
  }
  // Nothing after the first hang-up is ever delivered.
  for (size_t i = 0; i < timed_.size(); ++i) {
    if (timed_[i].kind == ScriptItem::Hangup) {
      timed_.resize(i + 1);
      break;
    }
  }
}

size_t ScriptTransport::Receive(uint8_t* buf, size_t max) {
  if (hung_up_) return 0;
  uint64_t now = now_();
  size_t got = 0;
  while (got < max && next_ < timed_.size() && timed_[next_].due <= now &&
         timed_[next_].kind == ScriptItem::Byte) {
    buf[got++] = timed_[next_++].value;
  }
  return got;
}

bool ScriptTransport::Connected() const {
  if (hung_up_) return false;
  if (timed_.empty() || timed_.back().kind != ScriptItem::Hangup) return true;
  return now_() < timed_.back().due;
}

uint64_t ScriptTransport::NextDue() const {
  if (hung_up_) return UINT64_MAX;
  uint64_t now = now_();
  // Bytes that are due already wait for the PC to take them; the next event
  // is the first item still to come (the hang-up comes at its time, whether
  // or not the bytes before it were taken).
  for (size_t i = next_; i < timed_.size(); ++i) {
    if (timed_[i].due > now) return timed_[i].due;
  }
  return UINT64_MAX;
}

std::unique_ptr<LinkTransport> OpenScript(const std::string& path, EmulatedClock now,
                                          std::string* error) {
  std::string text, problem;
  if (!ReadScriptFile(path, &text, &problem)) {
    *error = "cannot read script " + path + ": " + problem;
    return nullptr;
  }
  std::vector<ScriptItem> items;
  std::string bad;
  if (!ParseScript(text, false, &items, &bad)) {
    *error = "malformed token " + bad + " in script " + path;
    return nullptr;
  }
  return std::make_unique<ScriptTransport>(std::move(items), now);
}

}  // namespace host
