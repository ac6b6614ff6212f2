/*
 * Connects to a door's console socket, asks for its view and turns the frames that come back into
 * screen and cursor state and callbacks. Open starts a connect that leads to a first write and a
 * read loop; each read feeds the frame parser, and OnFrame acts on whole frames. Nothing but a
 * hello is accepted first. Close is final: it sets closed_, which the pending handlers test before
 * they go on.
 */
#include "web/node_viewer.h"

#include "web/node_directory.h"

namespace web {

namespace asio = boost::asio;
using namespace host::console;

namespace {
// Keys waiting for the door beyond this are dropped: a flood from a browser
// never piles up in front of the door.
constexpr size_t kMaxKeyBacklog = 64 * 5;
}  // namespace

NodeViewer::NodeViewer(asio::io_context& io, int node, ViewerEvents events)
    : socket_(io), node_(node), events_(std::move(events)) {}

void NodeViewer::Open(const std::string& path) {
  // Queued before there is a connection, so that the Write after the connect sends it ahead of any
  // key.
  AppendFrame(out_, kView);
  auto self = shared_from_this();
  socket_.async_connect(asio::local::stream_protocol::endpoint(path), [this, self](boost::system::error_code ec) {
    if (closed_) return;
    if (ec) {
      Lost("no door answers on its console socket");
      return;
    }
    Write();
    Read();
  });
}

void NodeViewer::Close() {
  closed_ = true;
  // Emptying the callbacks ensures that none runs after Close and frees what they captured.
  events_ = ViewerEvents{};
  boost::system::error_code ec;
  socket_.close(ec);
}

void NodeViewer::SendKey(uint16_t key) {
  if (closed_ || out_.size() >= kMaxKeyBacklog) return;
  std::string p;
  PutU16(p, key);
  AppendFrame(out_, kKey, p);
  // A key that comes before the hello waits in out_ for the next Write, after the connect or after
  // the hello.
  if (greeted_) Write();
}

void NodeViewer::Write() {
  if (writing_ || out_.empty() || closed_ || !socket_.is_open()) return;
  writing_ = true;
  // The buffer of a running write must not change, so new frames gather in out_ and go together
  // when it ends.
  sending_.swap(out_);
  out_.clear();
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(sending_), [this, self](boost::system::error_code ec, size_t) {
    writing_ = false;
    sending_.clear();
    if (closed_) return;
    if (ec) return;  // the reading side sees the end
    Write();
  });
}

void NodeViewer::Read() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(buf_), [this, self](boost::system::error_code ec, size_t n) {
    if (closed_) return;
    if (ec) {
      Lost("the connection to the door ended");
      return;
    }
    if (!greeted_ && NotAHello(received_, buf_.data(), n)) {
      Lost("the socket does not speak the console's protocol");
      return;
    }
    received_ += n;
    in_.Add(buf_.data(), n);
    Frame f;
    while (in_.Next(&f)) {
      if (!OnFrame(f)) return;
      // A callback run by OnFrame may have closed this viewer; the frames still in the buffer are
      // then left alone.
      if (closed_) return;
    }
    if (!greeted_ && received_ > kMaxHelloBytes) {
      Lost("the socket does not speak the console's protocol");
      return;
    }
    Read();
  });
}

void NodeViewer::Lost(const std::string& why) {
  // Copied first because Close empties events_. The callback may let go of the owner's pointer;
  // the handler's self keeps this object alive until it returns.
  auto gone = events_.gone;
  Close();
  if (gone) gone(why);
}

bool NodeViewer::OnFrame(const Frame& f) {
  PayloadReader r(f.payload);
  if (!greeted_) {
    uint8_t version;
    std::string name;
    if (f.type != kHello || !r.U8(&version) || !r.Text(&name)) {
      Lost("the socket does not speak the console's protocol");
      return false;
    }
    greeted_ = true;
    Write();
    return true;
  }
  switch (f.type) {
    case kScreen:
      if (!ApplyScreen(f.payload, &rows_, &cells_)) {
        Lost("the door sent a screen that cannot be read");
        return false;
      }
      if (events_.screen) events_.screen();
      break;
    case kCursor:
      if (ReadCursor(f.payload, &cursor_) && events_.screen) events_.screen();
      break;
    case kBell:
      if (events_.bell) events_.bell();
      break;
    case kTakenOver: {
      auto taken = events_.taken;
      Close();
      if (taken) taken();
      return false;
    }
    case kEnded: {
      int32_t code = 0;
      r.I32(&code);
      auto ended = events_.ended;
      Close();
      if (ended) ended(code);
      return false;
    }
    default:
      break;
  }
  return true;
}

}  // namespace web
