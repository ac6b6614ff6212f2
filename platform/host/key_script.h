// Local keys typed from a script (VANTOREL_KEYS): each key becomes due when
// its time comes (a wait counts from the key before it) and is taken from
// the script only when the keyboard buffer has room, so none is lost.
#pragma once
#include <vector>
#include "platform/host/event_loop.h"
#include "platform/host/link/script_parser.h"
#include "platform/pc/host_interfaces.h"

namespace host {

class KeyScript : public pc::KeySource, public Waitable {
 public:
  explicit KeyScript(pc::HostClock* clock);
  ~KeyScript() override;
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;

  // More keys after the ones still waiting (when all have been taken, the
  // first new one is due now, or after a wait that ended the old ones).
  void Append(const std::vector<ScriptItem>& items);

  bool Take(uint16_t* key) override;
  uint64_t NextDue() const override;

 private:
  void FoldWaits();

  pc::HostClock* clock_;
  std::vector<ScriptItem> items_;
  size_t next_ = 0;
  uint64_t due_ = 0;  // when items_[next_] may be delivered
};

// Keys from several sources (the terminal view and a key script), each
// asked in turn.
class KeySources : public pc::KeySource {
 public:
  void Add(pc::KeySource* source) { sources_.push_back(source); }
  bool Take(uint16_t* key) override;

 private:
  std::vector<pc::KeySource*> sources_;
};

}  // namespace host
