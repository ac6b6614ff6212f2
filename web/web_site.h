// What vantorel-web answers: the login, the one-tap link, the page and its
// files, and who may open the WebSocket. The transport (plain or TLS, the
// HTTP and WebSocket protocols) is web_server's; this part decides.
#pragma once
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "web/page_token.h"
#include "web/sessions.h"
#include "web/web_settings.h"

namespace web {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr const char* kCookieName = "vantorel_session";

// A browser connected over the WebSocket.
class Browser {
 public:
  virtual ~Browser() = default;
  virtual void ListChanged() = 0;
  virtual void NodeEnded(int node, int code) = 0;
  virtual void Drop() = 0;
  virtual const std::string& SessionToken() const = 0;
};

struct SiteOptions {
  WebSettings settings;
  bool tls = false;
  std::string password_file;
  std::optional<LinkKey> link_key;  // nothing: no one-tap links
  std::string used_links_file;
};

struct Decision {
  Response response;
  bool upgrade = false;  // accept the WebSocket of the request
  int scope = 0;         // of the session that opens it
  std::string token;
};

class Site {
 public:
  explicit Site(SiteOptions options);
  Decision Handle(const Request& req, const std::string& remote);
  // The headers every answer carries.
  static void Secure(http::fields& fields);
  // The session of a token, if it is still good (its use noted).
  std::optional<Session> SessionOf(const std::string& token);

  std::set<Browser*> browsers;

 private:
  Response Text(const Request& req, http::status status, const std::string& body);
  Response File(const Request& req, const std::string& path, const std::string& type);
  Response LoginPage(const Request& req, http::status status, const std::string& message);
  Response Redirect(const Request& req, const std::string& location);
  std::string OwnOrigin(const Request& req) const;
  bool OriginAllowed(const Request& req, bool required) const;
  std::string Cookie(const std::string& token) const;
  Decision Login(const Request& req, const std::string& remote);
  Decision Link(const Request& req, const std::string& query);

  SiteOptions options_;
  SessionStore sessions_;
  LoginLimiter limiter_;
  UsedTokens used_;
};

}  // namespace web
