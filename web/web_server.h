// vantorel-web's network side: the listening socket, HTTP (plain or TLS)
// and the WebSocket of each browser, on one thread with Boost.Beast.
#pragma once
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <memory>
#include <optional>
#include <string>

#include "web/node_directory.h"
#include "web/web_site.h"

namespace web {

class WebServer {
 public:
  WebServer(boost::asio::io_context& io, Site& site, NodeDirectory& nodes);
  // Binds host:port; with a certificate and key, every connection is TLS.
  bool Start(const std::string& host, unsigned short port, const std::string& cert, const std::string& key,
             std::string* error);
  unsigned short Port() const;

 private:
  void Accept();
  boost::asio::io_context& io_;
  Site& site_;
  NodeDirectory& nodes_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::optional<boost::asio::ssl::context> tls_;
};

}  // namespace web
