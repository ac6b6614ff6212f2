// Where the door's activity reports go: the console server's watchers and
// viewer, the page report to the launcher, and the page alert, which starts
// its command as a page's paging steps start.
#pragma once
#include "platform/host/console/console_server.h"
#include "platform/host/console/page_alert.h"
#include "platform/host/page_report.h"
#include "platform/pc/host_interfaces.h"

namespace host::console {

class ActivityHub : public pc::ActivitySink {
 public:
  void SetServer(ConsoleServer* server) { server_ = server; }
  void SetAlert(PageAlert* alert) { alert_ = alert; }
  void SetReport(PageReport* report) { report_ = report; }
  void ActivityReported(const pc::Activity& activity) override;

 private:
  ConsoleServer* server_ = nullptr;
  PageAlert* alert_ = nullptr;
  PageReport* report_ = nullptr;
};

}  // namespace host::console
