#include "platform/host/link/links.h"

#include <algorithm>
#include <vector>

#include "platform/host/link/link_setting.h"

namespace host {
namespace {

// The links that are to ask their callers, until FindOutCallers.
std::vector<LinkPipeline*>& ToAsk() {
  static auto* links = new std::vector<LinkPipeline*>;
  return *links;
}

uint64_t EmulatedNow() {
  pc::HostClock* clock = pc::Host().clock;
  return clock ? clock->Now() : 0;
}

}  // namespace

std::unique_ptr<pc::SerialLink> OpenLink(int com, const std::string& setting,
                                         pc::ComPortConfig* port, std::string* error) {
  LinkSetting parsed;
  if (!ParseLinkSetting(setting, &parsed, error)) return nullptr;
  std::unique_ptr<LinkPipeline> link = BuildLink(parsed, &EmulatedNow, error);
  if (!link) return nullptr;
  link->SetTraceName("COM" + std::to_string(com));
  link->Register();
  port->link = link.get();
  port->uart = parsed.uart;
  port->base = parsed.base;
  port->irq = parsed.irq;
  port->locked_rate = parsed.rate;
  if (link->Detects()) ToAsk().push_back(link.get());
  return link;
}

void FindOutCallers(pc::HostClock* clock) {
  std::vector<LinkPipeline*>& links = ToAsk();
  for (LinkPipeline* link : links) link->AskCaller();
  for (;;) {
    uint64_t due = UINT64_MAX;
    for (LinkPipeline* link : links) {
      link->LookForAnswers();
      if (link->AskingCaller()) due = std::min(due, link->NextDue());
    }
    if (due == UINT64_MAX) break;
    // Wakes for an answer, or when the time to answer is over. The PC is
    // pumped meanwhile, as in any wait: the sysop's console is served, and
    // a signal from the BBS ends the program at once.
    clock->Idle(due);
    pc::Pump();
  }
  links.clear();
}

}  // namespace host
