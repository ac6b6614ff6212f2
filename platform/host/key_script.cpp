/*
 * Holds scripted keys in a queue against the clock; waits at its head are folded into due_ at
 * once, so Take and NextDue meet only a key or the end.
 */
#include "platform/host/key_script.h"

#include <cmath>

namespace host {

KeyScript::KeyScript(pc::HostClock* clock) : clock_(clock) { AddWaitable(this); }

KeyScript::~KeyScript() { RemoveWaitable(this); }

void KeyScript::Append(const std::vector<ScriptItem>& items) {
  if (next_ == items_.size()) {
    items_.clear();
    next_ = 0;
    if (due_ < clock_->Now()) due_ = clock_->Now();
  }
  for (const ScriptItem& item : items)
    if (item.kind != ScriptItem::Hangup) items_.push_back(item);
  FoldWaits();
}

void KeyScript::FoldWaits() {
  while (next_ < items_.size() && items_[next_].kind == ScriptItem::Wait) {
    due_ += static_cast<uint64_t>(std::llround(items_[next_].seconds * 1e6));
    ++next_;
  }
}

bool KeyScript::Take(uint16_t* key) {
  if (next_ == items_.size()) return false;
  const uint64_t now = clock_->Now();
  if (now < due_) return false;
  // An extended key goes in the high byte over a zero low byte: 0x48 gives 0x4800.
  const ScriptItem& item = items_[next_++];
  *key = item.kind == ScriptItem::ExtendedKey ? static_cast<uint16_t>(item.value << 8) : item.value;
  // Counted from now, a following wait keeps its full length even when this key was taken late.
  due_ = now;
  FoldWaits();
  return true;
}

uint64_t KeyScript::NextDue() const { return next_ < items_.size() ? due_ : UINT64_MAX; }

bool KeySources::Take(uint16_t* key) {
  for (pc::KeySource* source : sources_)
    if (source->Take(key)) return true;
  return false;
}

}  // namespace host
