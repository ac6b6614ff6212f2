// The node's page journal, STATE/node<N>/page-report: what the door's host
// side reports of each page (its start and its end, platform/host/
// page_report.h), kept in a file so that a page outlives the door and the
// launcher. Its first line, "logged N" with N as 20 digits, is the
// launcher's own: every page before byte N is in pages.log. The launcher
// logs each page as its end comes in; a page the door never ended (a kill)
// is logged from the door's exit; what a launcher that was killed had not
// logged is logged by the next launcher of the node, before its door starts.
// A page the log cannot take (a full disk, a file size limit) is not marked:
// it and the pages after it are tried again as more pages end, and the
// journal is kept for the next launcher until every page is in the log.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "bridge/page_log.h"

namespace bridge {

struct JournalPage {
  std::string started, caller, reason;  // caller and reason in CP437
  std::optional<std::string> how;       // the door's word for the end, if it came
  size_t end_offset = 0;                // just past the page's last line
};

// The pages in journal text from byte `from` on, each with its start line
// whole; lines the door has not finished are left out.
std::vector<JournalPage> ReadJournalPages(const std::string& text, size_t from);

// The log's word for the end the door reported ("signal 15" is "signal
// SIGTERM"), or for a page the door never ended, from its exit code.
std::string HowPageEnded(const std::string& door_word);
std::string HowUnendedPageEnded(int door_exit_code);

class PageJournal {
 public:
  // Logs what an earlier run left unlogged, then starts the journal afresh
  // (or, when some of it cannot be logged, keeps it for the door to add to).
  // Throws SetupError.
  PageJournal(const std::string& path, const std::string& log, int node);
  ~PageJournal();
  PageJournal(const PageJournal&) = delete;
  PageJournal& operator=(const PageJournal&) = delete;

  const std::string& Path() const { return path_; }
  // The descriptor the door appends to (open for appending, close-on-exec:
  // the door's start keeps it).
  int DoorFd() const { return door_fd_; }
  // A descriptor that becomes readable when the door has added to the
  // journal (-1 when the system cannot tell); Drain empties it.
  int WakeFd() const { return wake_fd_; }
  void Drain();

  // Logs every page whose end has come in. Errors go to standard error: a
  // log that cannot be written never stops the door.
  void LogEnded();
  // After the door: the rest, a page it never ended with its exit code.
  void LogRest(int door_exit_code);

 private:
  // Whether every page given is in the log now.
  bool Log(const std::vector<JournalPage>& pages, bool unended_too, int door_exit_code);
  // The journal stays for the next start: whole lines only, the last page
  // ended with `door_word` if the door never ended it.
  void KeepForNextStart(const std::string& text, const std::vector<JournalPage>& pages,
                        const std::string& door_word);
  void OpenForTheDoor(const std::string& shown);
  std::string ReadAll() const;
  void MarkLogged(size_t offset);

  std::string path_, log_;
  int node_;
  int fd_ = -1, door_fd_ = -1, wake_fd_ = -1;
  size_t logged_ = 0;
  size_t warned_ = 0;  // the pages up to here are on standard error already
};

}  // namespace bridge
