/*
 * Accepts browsers over plain TCP or TLS, answers their HTTP requests and turns upgraded ones into
 * live console views. WebServer hands each socket to an HttpConnection, which reads one request at
 * a time and lets Site decide; an upgrade moves the stream on into a BrowserSocket. That one joins
 * Site's set of browsers, takes the page's messages and drives a NodeViewer. Objects stay alive
 * through the shared pointer in their pending handlers. There are no locks, so the handlers must
 * not run at the same time.
 */
#include "web/web_server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <deque>

#include "web/browser_messages.h"
#include "web/node_viewer.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

using Clock = std::chrono::steady_clock;
// Limits the TLS handshake, each HTTP request and the WebSocket handshake.
constexpr auto kRequestTime = std::chrono::seconds(30);
// A browser that has not taken a message for this long when more comes for
// it is dropped (its screen never piles up meanwhile: only the latest
// state is sent once it reads again).
constexpr auto kStalledWrite = std::chrono::seconds(20);
constexpr size_t kMaxQueued = 64;
constexpr double kKeyBurst = 200, kKeysPerSecond = 100;
constexpr size_t kHeaderLimit = 8192;
constexpr size_t kBodyLimit = 4096;
constexpr int kSendBuffer = 64 * 1024;

// Only the sending side is closed, so that what was already written can still reach the browser.
// An error just means the connection is gone.
void Shutdown(PlainStream& s) {
  beast::error_code ec;
  s.socket().shutdown(tcp::socket::shutdown_send, ec);
}
void Shutdown(TlsStream& s) {
  beast::error_code ec;
  beast::get_lowest_layer(s).socket().shutdown(tcp::socket::shutdown_send, ec);
}

// The peer may have gone already; its address is then an empty string instead of an exception.
std::string RemoteOf(PlainStream& s) {
  beast::error_code ec;
  auto ep = s.socket().remote_endpoint(ec);
  return ec ? "" : ep.address().to_string();
}
std::string RemoteOf(TlsStream& s) { return RemoteOf(beast::get_lowest_layer(s)); }

// One browser's WebSocket. Incoming changes only update state and call Pump, the one place that
// writes, as Beast allows a single write at a time on a stream.
template <class Stream>
class BrowserSocket : public Browser, public std::enable_shared_from_this<BrowserSocket<Stream>> {
 public:
  BrowserSocket(asio::io_context& io, Stream&& stream, Site& site, NodeDirectory& nodes, int scope,
                std::string token)
      : io_(io), ws_(std::move(stream)), site_(site), nodes_(nodes), scope_(scope), token_(std::move(token)) {}
  // Site holds plain pointers, so this one must leave the set before the object goes. The viewer
  // can outlive it through its own pending reads and is closed here.
  ~BrowserSocket() override {
    site_.browsers.erase(this);
    if (viewer_) viewer_->Close();
  }

  void Accept(Request req) {
    // The deadline set for the HTTP request is still running on this stream and would cut off the
    // WebSocket; its own timeouts take over.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = kRequestTime;
    // A quiet console is normal, so silence neither ends the connection nor causes pings.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    // Beast builds the upgrade's response itself; the decorator is the way to pass it through
    // Site::Secure like the error answer.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) { Site::Secure(res); }));
    ws_.read_message_max(kMaxMessage);
    auto self = this->shared_from_this();
    ws_.async_accept(req, [this, self](beast::error_code ec) {
      if (ec) return;
      // Joined only after the handshake, since ListChanged and NodeEnded may write at once.
      site_.browsers.insert(this);
      list_dirty_ = true;
      Pump();
      Read();
    });
  }

  void ListChanged() override {
    list_dirty_ = true;
    Pump();
  }
  void NodeEnded(int node, int code) override {
    if (scope_ != 0 && node != scope_) return;
    if (viewer_ && viewer_->Node() == node) return;  // the viewer tells it itself
    Queue(EndedMessage("nodeEnded", node, code));
  }
  // Closing the socket makes the pending operations fail, and their handlers then release the
  // object. It can be reached from ListChanged and NodeEnded through Pump, so whoever walks
  // site_.browsers must allow for an entry vanishing during the call.
  void Drop() override {
    dropped_ = true;
    site_.browsers.erase(this);
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }
  const std::string& SessionToken() const override { return token_; }

 private:
  void Read() {
    auto self = this->shared_from_this();
    ws_.async_read(in_, [this, self](beast::error_code ec, size_t) {
      if (ec) {
        Drop();
        return;
      }
      const std::string text = beast::buffers_to_string(in_.data());
      // async_read appends to the buffer; without this the next message would follow the old text.
      in_.consume(in_.size());
      // Checked for each message, so a login that ends also ends the control of a socket opened
      // under it.
      if (!site_.SessionOf(token_)) {
        Refuse("the session has lapsed");
        return;
      }
      auto m = ws_.got_text() ? ReadPageMessage(text) : std::nullopt;
      if (!m) {
        Refuse("not a message of this console's page");
        return;
      }
      Handle(*m);
      if (!dropped_) Read();
    });
  }

  // No further Read is started after this. The close frame waits in Pump until everything else
  // that is due has been sent.
  void Refuse(const std::string& why) {
    closing_ = websocket::close_reason(websocket::close_code::policy_error, why);
    Pump();
  }

  void Handle(const PageMessage& m) {
    switch (m.kind) {
      case PageMessage::kAttach:
        Attach(m.node);
        break;
      case PageMessage::kDetach:
        if (viewer_) {
          viewer_->Close();
          viewer_.reset();
        }
        attached_ = 0;
        // The page gets a fresh list after it leaves a view.
        list_dirty_ = true;
        Pump();
        break;
      case PageMessage::kKeys:
        // Keys go only to the view this browser holds, and no faster than
        // a sysop types or pastes: a flood never keeps the door busy.
        if (viewer_)
          for (uint16_t k : m.keys)
            if (TakeKeyAllowance()) viewer_->SendKey(k);
        break;
    }
  }

  // A bucket of kKeyBurst keys, refilled at kKeysPerSecond.
  bool TakeKeyAllowance() {
    const auto now = Clock::now();
    // An empty bucket holds 5 keys after 0.05 seconds and is full again after 2; a longer pause
    // adds nothing. Keys beyond the allowance are dropped, not delayed.
    allowance_ = std::min(kKeyBurst, allowance_ + std::chrono::duration<double>(now - allowance_at_).count() *
                                                      kKeysPerSecond);
    allowance_at_ = now;
    if (allowance_ < 1) return false;
    allowance_ -= 1;
    return true;
  }

  void Attach(int node) {
    // The old view ends first, even when the new node is then refused, so a browser never holds
    // two.
    if (viewer_) {
      viewer_->Close();
      viewer_.reset();
    }
    attached_ = 0;
    // The scope is enforced here for each request to attach, whatever list the page was shown.
    if ((scope_ != 0 && node != scope_) || !nodes_.Listed(node)) {
      Queue(GoneMessage(node, scope_ != 0 && node != scope_ ? "this link is for another node"
                                                            : "no door serves this node's console"));
      return;
    }
    attached_ = node;
    // Forgetting both sides keeps the last node's screen from being sent as this one's, and makes
    // the first screen count as wholly new.
    sent_cells_.clear();
    sent_cursor_.clear();
    cells_.clear();
    rows_ = 0;
    Queue(AttachedMessage(node));
    ViewerEvents ev;
    // The viewer owns these callbacks and this object owns the viewer; a shared pointer in them
    // would form a ring that is never freed.
    auto weak = this->weak_from_this();
    ev.screen = [this, weak] {
      if (weak.expired() || !viewer_) return;
      rows_ = viewer_->Rows();
      // A newer screen simply replaces one not yet sent.
      cells_ = viewer_->Cells();
      cursor_ = CursorMessage(viewer_->CursorCol(), viewer_->CursorRow(), viewer_->CursorShown(),
                              viewer_->CursorStart(), viewer_->CursorEnd());
      Pump();
    };
    ev.bell = [this, weak] {
      if (weak.expired()) return;
      bell_ = true;
      Pump();
    };
    ev.taken = [this, weak, node] {
      if (weak.expired()) return;
      // Letting go of the viewer inside its own callback works because NodeViewer runs a copy of
      // the callback and its read handler still holds the viewer.
      viewer_.reset();
      Queue(EndedMessage("taken", node, 0));
    };
    ev.ended = [this, weak, node](int code) {
      if (weak.expired()) return;
      viewer_.reset();
      Queue(EndedMessage("ended", node, code));
    };
    ev.gone = [this, weak, node](const std::string& why) {
      if (weak.expired()) return;
      viewer_.reset();
      Queue(GoneMessage(node, why));
    };
    viewer_ = std::make_shared<NodeViewer>(io_, node, std::move(ev));
    viewer_->Open(nodes_.SocketPath(node));
  }

  // Screens and lists merge while they wait, but these messages must each arrive, so their number
  // has a limit.
  void Queue(std::string message) {
    if (queued_.size() >= kMaxQueued) {
      Drop();  // a browser this far behind is not reading
      return;
    }
    queued_.push_back(std::move(message));
    Pump();
  }

  // Sends what is due, one message at a time: the screen's changes since
  // what the browser last got, the cursor, then the events, then the list.
  void Pump() {
    if (dropped_) return;
    if (writing_) {
      // Something new for a browser that has not taken the last message for
      // long: it is not reading. (Checked as things come rather than by a
      // timer, so that nothing wakes while nothing changes.)
      if (Clock::now() - write_started_ > kStalledWrite) Drop();
      return;
    }
    std::string next;
    // If three screens arrive during one write, a single message follows it, with the difference
    // between the last one sent and the newest.
    if (!cells_.empty() && cells_ != sent_cells_) {
      next = ScreenMessage(rows_, sent_cells_, cells_);
      // Noted as sent before the write completes; a failed write drops the connection, so the two
      // sides cannot drift apart.
      sent_cells_ = cells_;
    } else if (!cursor_.empty() && cursor_ != sent_cursor_) {
      next = cursor_;
      sent_cursor_ = cursor_;
    } else if (bell_) {
      bell_ = false;
      next = EventMessage("bell");
    } else if (!queued_.empty()) {
      next = std::move(queued_.front());
      queued_.pop_front();
    } else if (list_dirty_) {
      list_dirty_ = false;
      next = ListMessage(nodes_.Entries(scope_));
    } else if (closing_) {
      auto self = this->shared_from_this();
      // Stays set, so nothing is written after the close frame.
      writing_ = true;
      ws_.async_close(*closing_, [this, self](beast::error_code) { Drop(); });
      return;
    } else {
      return;
    }
    writing_ = true;
    // The write refers to this buffer until its handler runs; writing_ keeps other calls from
    // replacing it.
    sending_ = std::move(next);
    ws_.text(true);
    auto self = this->shared_from_this();
    write_started_ = Clock::now();
    ws_.async_write(asio::buffer(sending_), [this, self](beast::error_code ec, size_t) {
      writing_ = false;
      if (ec) {
        Drop();
        return;
      }
      // Picks up whatever became due during the write, until nothing is left.
      Pump();
    });
  }

  asio::io_context& io_;
  websocket::stream<Stream> ws_;
  Site& site_;
  NodeDirectory& nodes_;
  // 0 for every node, otherwise the only node this browser may see.
  int scope_;
  std::string token_;
  Clock::time_point write_started_;
  double allowance_ = kKeyBurst;
  Clock::time_point allowance_at_ = Clock::now();
  beast::flat_buffer in_;
  std::shared_ptr<NodeViewer> viewer_;
  int attached_ = 0;
  int rows_ = 0;
  // The newest screen from the viewer, and the one the browser was last sent.
  std::vector<uint8_t> cells_, sent_cells_;
  std::string cursor_, sent_cursor_;
  bool bell_ = false, list_dirty_ = false, writing_ = false, dropped_ = false;
  std::optional<websocket::close_reason> closing_;
  std::deque<std::string> queued_;
  std::string sending_;
};

// One HTTP connection, with no second read before the answer is written, so requests are answered
// in order.
template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(asio::io_context& io, Stream&& stream, Site& site, NodeDirectory& nodes)
      : io_(io), stream_(std::move(stream)), site_(site), nodes_(nodes) {}

  void Run() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(kRequestTime);
      auto self = this->shared_from_this();
      stream_.async_handshake(ssl::stream_base::server, [this, self](beast::error_code ec) {
        // After a failed handshake no handler is left to hold this object, and the connection
        // closes with it.
        if (!ec) Read();
      });
    } else {
      Read();
    }
  }

 private:
  void Read() {
    // A parser serves one message only. buffer_ stays, as it may already hold the start of the
    // next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    // One deadline covers both waiting for the request and writing its answer; the next Read sets
    // it again.
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [this, self](beast::error_code ec, size_t) {
      // The browser left or stayed silent, so there is no request to answer.
      if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
          ec == asio::error::connection_reset) {
        Shutdown(stream_);
        return;
      }
      if (ec) {
        // Not a request this server takes (too long, malformed): one answer
        // and the end of the connection.
        const bool too_big = ec == http::error::header_limit || ec == http::error::body_limit ||
                             ec == http::error::buffer_overflow;
        Response res{too_big ? http::status::request_header_fields_too_large : http::status::bad_request, 11};
        // A body over the limit gets 413; a header or buffer over its limit gets 431, and anything
        // else malformed gets 400.
        if (ec == http::error::body_limit) res.result(http::status::payload_too_large);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "This request cannot be read.\n";
        Site::Secure(res);
        res.keep_alive(false);
        // Sets the length from the body, so it must come after the body is filled in.
        res.prepare_payload();
        Send(std::move(res), true);
        return;
      }
      Request req = parser_->release();
      Decision d = site_.Handle(req, RemoteOf(stream_));
      if (d.upgrade) {
        // The stream is moved away here, so this object must not read or send any more; it ends
        // when the handler returns.
        auto socket = std::make_shared<BrowserSocket<Stream>>(io_, std::move(stream_), site_, nodes_, d.scope, d.token);
        socket->Accept(std::move(req));
        return;
      }
      // Read before the response is moved into Send.
      const bool close = !d.response.keep_alive();
      Send(std::move(d.response), close);
    });
  }

  void Send(Response res, bool close) {
    // The serialised message must outlive the asynchronous write, so it is held in a member until
    // the handler runs.
    response_ = std::make_shared<Response>(std::move(res));
    auto self = this->shared_from_this();
    http::async_write(stream_, *response_, [this, self, close](beast::error_code ec, size_t) {
      response_.reset();
      if (ec || close) {
        Shutdown(stream_);
        return;
      }
      Read();
    });
  }

  asio::io_context& io_;
  Stream stream_;
  Site& site_;
  NodeDirectory& nodes_;
  // Holds at most 12288 bytes, one full header and one full body.
  beast::flat_buffer buffer_{kHeaderLimit + kBodyLimit};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
};

}  // namespace

WebServer::WebServer(asio::io_context& io, Site& site, NodeDirectory& nodes)
    : io_(io), site_(site), nodes_(nodes), acceptor_(io) {}

// Checks everything that can fail before the first accept, and reports the first failure in
// *error. Without certificate and key the server speaks plain HTTP; one without the other is
// refused.
bool WebServer::Start(const std::string& host, unsigned short port, const std::string& cert,
                      const std::string& key, std::string* error) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) {
    *error = host + ": not an IP address";
    return false;
  }
  if (!cert.empty() || !key.empty()) {
    if (cert.empty() || key.empty()) {
      *error = "TLS needs both --tls-cert and --tls-key";
      return false;
    }
    tls_.emplace(ssl::context::tls_server);
    // Leaves TLS 1.2 and newer.
    tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    tls_->use_certificate_chain_file(cert, ec);
    if (ec) {
      *error = cert + ": " + ec.message();
      return false;
    }
    tls_->use_private_key_file(key, ssl::context::pem, ec);
    if (ec) {
      *error = key + ": " + ec.message();
      return false;
    }
  }
  const tcp::endpoint ep(address, port);
  acceptor_.open(ep.protocol(), ec);
  // Lets a restarted server bind while connections of the last run still linger. Each step runs
  // only if those before it worked, so ec keeps the first error.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  Accept();
  return true;
}

// With port 0 the system chooses one at bind, and this tells which; 0 when the acceptor has no
// local address.
unsigned short WebServer::Port() const {
  beast::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

// The handler holds a plain this, so the server must outlive its pending accept.
void WebServer::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      // A fixed send buffer: what a browser that does not read holds up in
      // the kernel stays small, and its write stalls soon enough to be seen.
      beast::error_code ignored;
      socket.set_option(asio::socket_base::send_buffer_size(kSendBuffer), ignored);
      // Small messages (a key's echo on the screen) go at once, not after
      // the browser's delayed acknowledgement of the one before.
      socket.set_option(tcp::no_delay(true), ignored);
      if (tls_)
        std::make_shared<HttpConnection<TlsStream>>(io_, TlsStream(std::move(socket), *tls_), site_, nodes_)->Run();
      else
        std::make_shared<HttpConnection<PlainStream>>(io_, PlainStream(std::move(socket)), site_, nodes_)->Run();
    }
    Accept();
  });
}

}  // namespace web
