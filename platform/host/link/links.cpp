/*
 * Turns a COM port's setting into an open, registered link and fills in the port's configuration.
 */
#include "platform/host/link/links.h"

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

}  // namespace host
