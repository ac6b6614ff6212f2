/*
 * Finds the node sockets in a directory, keeps a watcher connection to each and draws them as an
 * 80 by 25 text screen. Rescan compares the directory with nodes_, dropping and adding entries,
 * while Service reads from the connections in between and removes those that have ended. Lines
 * turns nodes_ into plain NodeLine values for a given moment, and DrawWatchList makes character
 * and attribute cells of them without touching a connection.
 */
#include "console/watch_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/host/text/cp437.h"

namespace vconsole {
namespace {

constexpr int kColumns = 80;
// Attribute bytes hold the background in the high half and the foreground in the low half: 0x1F is
// bright white on blue, 0x70 black on light grey.
constexpr uint8_t kTitleAttr = 0x1F;
constexpr uint8_t kHeaderAttr = 0x0E;
constexpr uint8_t kLineAttr = 0x07;
constexpr uint8_t kSelectedAttr = 0x70;
constexpr uint8_t kPagingAttr = 0xCF;  // blinking bright white on red
constexpr uint8_t kHelpAttr = 0x03;
constexpr uint8_t kPointer = 0x10;     // the CP437 right-pointing triangle

// UTF-8 to the CP437 bytes the screen shows; what has no glyph there is '?'.
std::string Cp437Of(const std::string& utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length and the top bits, and each following byte adds six. C3 A9
    // starts as 3, then 3 << 6 | 0x29 gives E9, an e with an acute accent. A stray continuation
    // byte becomes U+FFFD.
    char32_t cp = b;
    size_t len = 1;
    if (b >= 0xF0) { cp = b & 0x07; len = 4; }
    else if (b >= 0xE0) { cp = b & 0x0F; len = 3; }
    else if (b >= 0xC0) { cp = b & 0x1F; len = 2; }
    else if (b >= 0x80) { cp = 0xFFFD; }
    // A sequence cut off by the end of the text counts as one bad byte, so the loop below never
    // reads past the end.
    if (i + len > utf8.size()) len = 1, cp = 0xFFFD;
    for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    // Control characters become '?' without asking the table.
    const int byte = cp < 32 ? -1 : host::UnicodeToCp437(cp);
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return out;
}

// Row and col count from 1. Text longer than width is cut and shorter text is padded with spaces
// in the same attribute, so a field is always fully painted up to column 80. Row 4, column 3
// starts at byte (3 * 80 + 2) * 2 = 484. The row is not checked; callers keep it within kListRows.
void Put(std::vector<uint8_t>& cells, int row, int col, const std::string& cp437, uint8_t attr,
         int width) {
  for (int i = 0; i < width && col + i <= kColumns; ++i) {
    const size_t at = static_cast<size_t>((row - 1) * kColumns + col - 1 + i) * 2;
    cells[at] = i < static_cast<int>(cp437.size()) ? static_cast<uint8_t>(cp437[static_cast<size_t>(i)]) : ' ';
    cells[at + 1] = attr;
  }
}

}  // namespace

// 725 gives "12:05" and 3725 gives "1:02:05"; a negative value means unknown and leaves the field
// blank.
std::string TimeLeftText(int64_t seconds) {
  if (seconds < 0) return "";
  char buf[32];
  if (seconds >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return buf;
}

// Silence outranks the last report: a node that does not answer says so even if its activity is
// known.
std::string StateText(const NodeLine& line) {
  if (!line.answering) return "not answering";
  if (!line.known) return "idle";
  switch (line.activity) {
    case 1: return "waiting for the reason";
    case 2: return "PAGING: " + line.reason;
    case 3: return "in chat";
    default: return "idle";
  }
}

std::vector<uint8_t> DrawWatchList(const std::string& dir, const std::vector<NodeLine>& lines,
                                   int selected) {
  // 25 rows of 80 cells at two bytes each, 4000 bytes, blanked first so that rows without a node
  // are empty.
  std::vector<uint8_t> cells(static_cast<size_t>(kListRows) * kColumns * 2);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = kLineAttr;
  }
  Put(cells, 1, 1, Cp437Of(" Vantorel nodes in " + dir), kTitleAttr, kColumns);
  Put(cells, 3, 3, "Node Caller                    Left    State", kHeaderAttr, 78);
  if (lines.empty()) Put(cells, kFirstNodeRow, 3, "No door is serving its console here.", kLineAttr, 78);
  // kNodesShown is 25 - 4 - 1 = 20, so nodes fill rows 4 to 23 and stay clear of the help line on
  // row 25. Further nodes are not drawn.
  for (int i = 0; i < static_cast<int>(lines.size()) && i < kNodesShown; ++i) {
    const NodeLine& l = lines[static_cast<size_t>(i)];
    const bool paging = l.known && l.activity == 2;
    // Paging wins over the selection colour; the pointer in column 1 still shows which line is
    // selected.
    const uint8_t attr = paging ? kPagingAttr : i == selected ? kSelectedAttr : kLineAttr;
    const int row = kFirstNodeRow + i;
    char number[16];
    std::snprintf(number, sizeof number, "%4d", l.number);
    Put(cells, row, 1, i == selected ? std::string(1, static_cast<char>(kPointer)) : " ", kLineAttr, 2);
    // The fields are 2, 5, 25, 8 and 40 wide, which together fill the 80 columns.
    Put(cells, row, 3, std::string(number) + " ", attr, 5);
    Put(cells, row, 8, Cp437Of(l.caller), attr, 25);
    Put(cells, row, 33, TimeLeftText(l.seconds_left), attr, 8);
    Put(cells, row, 41, Cp437Of(StateText(l)), attr, 40);
  }
  Put(cells, kListRows, 1, " Up/Down: choose a node   Enter: attach   q: quit", kHelpAttr, kColumns);
  return cells;
}

int NodeNumberOf(const std::string& name) {
  // The shortest name that fits is "node7.sock", 10 characters: 4 before the digits and 5 after,
  // hence size - 9 digits below.
  if (name.size() < 10 || name.rfind("node", 0) != 0 || name.substr(name.size() - 5) != ".sock") return -1;
  const std::string digits = name.substr(4, name.size() - 9);
  // At most three plain digits, so stoi can neither fail nor overflow.
  if (digits.empty() || digits.size() > 3 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoi(digits);
}

bool WatchList::Rescan() {
  std::vector<std::pair<int, std::string>> found;
  // A directory that cannot be opened leaves found empty, and every watched node is then dropped
  // below.
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const int n = NodeNumberOf(e->d_name);
      if (n < 0) continue;
      const std::string path = dir_ + "/" + e->d_name;
      struct stat st {};
      // lstat does not follow links, so a symbolic link to a socket is not listed.
      if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) found.emplace_back(n, path);
    }
    ::closedir(d);
  }
  bool changed = false;
  // Gone from the directory, or the door has ended.
  for (size_t i = 0; i < nodes_.size();) {
    const bool present = std::any_of(found.begin(), found.end(),
                                     [&](const auto& f) { return f.second == nodes_[i].path; });
    // Busy nodes are dropped too, although their socket is still there, so that the loop below
    // tries them again. A look that finds one therefore returns true.
    if (!present || nodes_[i].connection == nullptr || nodes_[i].busy) {
      nodes_.erase(nodes_.begin() + static_cast<long>(i));
      changed = true;
    } else {
      ++i;
    }
  }
  for (const auto& entry : found) {
    const int number = entry.first;
    const std::string& path = entry.second;
    // A path already watched keeps its connection and paging state; a second connection would
    // start from nothing.
    if (std::any_of(nodes_.begin(), nodes_.end(), [&](const WatchedNode& w) { return w.path == path; }))
      continue;
    std::string error;
    // The defaults mean a watcher and a single attempt without waiting.
    OpenOptions options;
    options.group = group_;
    OpenFailure failure;
    auto connection = NodeConnection::Open(path, options, &error, &failure);
    // A socket nobody answers on is a door that was killed; its next start
    // replaces it. One served by a user this console may not trust is not
    // a node of ours.
    if (connection == nullptr && failure != OpenFailure::Busy) continue;
    WatchedNode w;
    w.path = path;
    w.number = number;
    w.connection = std::move(connection);
    // Only Busy gets this far without a connection.
    w.busy = w.connection == nullptr;
    nodes_.push_back(std::move(w));
    changed = true;
  }
  // readdir gives names in no useful order, so the lines are sorted by node number.
  std::sort(nodes_.begin(), nodes_.end(),
            [](const WatchedNode& a, const WatchedNode& b) { return a.number < b.number; });
  return changed;
}

// *paged is only ever set to true, so the caller clears it beforehand.
bool WatchList::Service(bool* paged) {
  bool changed = false;
  for (WatchedNode& w : nodes_) {
    if (w.connection == nullptr) continue;
    const bool alive = w.connection->Service();
    // Read before a dead connection is dropped, so a page that came with its last bytes still
    // counts.
    if (w.connection->TakeActivityChanged()) {
      changed = true;
      const bool paging = w.connection->Activity().kind == 2;
      // Only the change to paging is reported: two paging reports in a row raise it once, and
      // another kind in between arms it again.
      if (paging && !w.paging) *paged = true;
      w.paging = paging;
    }
    if (!alive) {
      w.connection.reset();
      changed = true;
    }
  }
  if (changed) {
    const size_t before = nodes_.size();
    // Busy entries have no connection either, but stay listed until the next Rescan.
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                [](const WatchedNode& w) { return w.connection == nullptr && !w.busy; }),
                 nodes_.end());
    changed = changed || nodes_.size() != before;
  }
  return changed;
}

std::vector<NodeLine> WatchList::Lines(uint64_t now_us) const {
  std::vector<NodeLine> lines;
  for (const WatchedNode& w : nodes_) {
    NodeLine l;
    l.number = w.number;
    // A new connection counts as answering for its first three seconds; after that only a hello
    // keeps it so.
    l.answering = w.connection != nullptr &&
                  (w.connection->Greeted() || now_us < w.connection->OpenedAt() + kHelloDueUs);
    if (w.connection != nullptr && w.connection->HasActivity()) {
      const auto& a = w.connection->Activity();
      l.known = true;
      l.caller = a.caller;
      l.activity = a.kind;
      l.reason = a.reason;
      // Whole seconds since the report: 300 left, reported 12.5 seconds ago, shows 288, and never
      // less than 0. now_us must come from the same monotonic clock and not lie before the report,
      // as the subtraction is unsigned.
      const int64_t gone = static_cast<int64_t>((now_us - w.connection->ActivityAt()) / 1'000'000);
      l.seconds_left = std::max<int64_t>(0, a.seconds_left - gone);
    }
    lines.push_back(l);
  }
  return lines;
}

}  // namespace vconsole
