#include "platform/host/console/activity_hub.h"

#include "platform/host/text/cp437.h"

namespace host::console {
namespace {

std::string Utf8Of(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) AppendUtf8(out, Cp437ToUnicode(c));
  return out;
}

}  // namespace

void ActivityHub::ActivityReported(const pc::Activity& activity) {
  if (server_ != nullptr) server_->ActivityReported(activity);
  // Before the alert: a page is on record before anything else is started.
  if (report_ != nullptr) report_->ActivityReported(activity);
  // The door reports paging once per page, as its steps start.
  if (alert_ != nullptr && activity.kind == pc::ActivityKind::Paging)
    alert_->Start(Utf8Of(activity.caller), Utf8Of(activity.reason));
}

}  // namespace host::console
