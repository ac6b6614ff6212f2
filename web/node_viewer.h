// The view of one node for one browser: a viewer connection to the door's
// console socket, the screen and cursor as the door last said them, keys
// back. The door never waits for it: what it sends is always read at once,
// and keys beyond a small backlog are dropped.
#pragma once
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <boost/asio.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/console/console_protocol.h"

namespace web {

struct ViewerEvents {
  std::function<void()> screen;          // the cells or the cursor changed
  std::function<void()> bell;
  std::function<void()> taken;           // another console took the view
  std::function<void(int code)> ended;   // the door is ending
  std::function<void(const std::string& why)> gone;  // the connection ended otherwise
};

class NodeViewer : public std::enable_shared_from_this<NodeViewer> {
 public:
  NodeViewer(boost::asio::io_context& io, int node, ViewerEvents events);
  void Open(const std::string& path);
  // No more events; the connection closes (the door goes on as it was).
  void Close();
  void SendKey(uint16_t key);

  int Node() const { return node_; }
  int Rows() const { return rows_; }
  const std::vector<uint8_t>& Cells() const { return cells_; }
  int CursorCol() const { return cursor_.col; }
  int CursorRow() const { return cursor_.row; }
  bool CursorShown() const { return cursor_.shown; }
  int CursorStart() const { return cursor_.start; }
  int CursorEnd() const { return cursor_.end; }

 private:
  void Read();
  void Write();
  void Lost(const std::string& why);
  bool OnFrame(const host::console::Frame& f);

  boost::asio::local::stream_protocol::socket socket_;
  int node_;
  ViewerEvents events_;
  bool closed_ = false, greeted_ = false, writing_ = false;
  size_t received_ = 0;
  std::string out_, sending_;
  host::console::FrameReader in_;
  std::array<char, 16384> buf_{};
  int rows_ = 0;
  std::vector<uint8_t> cells_;
  host::console::CursorReport cursor_;
};

}  // namespace web
