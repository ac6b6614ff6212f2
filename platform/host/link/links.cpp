#include "platform/host/link/links.h"

#include <algorithm>
#include <vector>

#include "platform/host/link/link_setting.h"

namespace host {
namespace {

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
  // The port gets only a bare pointer, so the returned owner must outlive its use. Failures return
  // earlier and leave the port untouched.
  port->link = link.get();
  port->uart = parsed.uart;
  port->base = parsed.base;
  port->irq = parsed.irq;
  port->locked_rate = parsed.rate;
  return link;
}

void FindOutCallers(const std::unique_ptr<pc::SerialLink> (&ports)[pc::kComPorts],
                    pc::HostClock* clock) {
  std::vector<LinkPipeline*> links;
  for (const auto& port : ports) {
    auto* link = dynamic_cast<LinkPipeline*>(port.get());
    if (link != nullptr && link->Detects()) links.push_back(link);
  }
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
}

}  // namespace host
