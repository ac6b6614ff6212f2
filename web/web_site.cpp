/*
 * Decides the answer to each HTTP request: it routes the path, serves a fixed set of files, and
 * lets a browser in by password or by a one-tap link. Handle is the entry. Both ways in create a
 * session and hand its token back in a cookie, which later requests present to get the page, its
 * files and the WebSocket. The WebSocket is not opened here: the Decision tells the caller to do
 * it, with the session's node and token. Sessions, login limits and used links are shared between
 * requests without a lock, so calls must not overlap.
 */
#include "web/web_site.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include <boost/beast/websocket.hpp>

#include "web/password_file.h"
#include "web/web_input.h"

namespace web {
namespace {

// Nothing means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The public files: the login page's own, which hold nothing of the nodes.
struct FileEntry {
  const char* path;
  // Empty for the font, whose full path comes from the font_file setting instead of files_dir.
  const char* file;
  const char* type;
  // False for login.css alone, as the login page needs its style before there is a session.
  bool needs_session;
};
constexpr FileEntry kFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8", true},
    {"/index.html", "index.html", "text/html; charset=utf-8", true},
    {"/app.js", "app.js", "text/javascript; charset=utf-8", true},
    {"/app.css", "app.css", "text/css; charset=utf-8", true},
    {"/font.ttf", "", "font/ttf", true},
    {"/login.css", "login.css", "text/css; charset=utf-8", false},
};

}  // namespace

// used_ is built from options_, not from the parameter, which has been moved from by then. This
// relies on options_ being declared before used_ in the class.
Site::Site(SiteOptions options) : options_(std::move(options)), used_(options_.used_links_file) {
  used_.Load(std::time(nullptr));
}

void Site::Secure(http::fields& f) {
  f.set("Content-Security-Policy", "default-src 'self'");
  f.set("X-Frame-Options", "DENY");
  f.set("Referrer-Policy", "no-referrer");
  f.set("X-Content-Type-Options", "nosniff");
  f.set(http::field::cache_control, "no-store");
  f.set(http::field::server, "vantorel-web");
}

Response Site::Text(const Request& req, http::status status, const std::string& body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = body + "\n";
  return res;
}

Response Site::File(const Request& req, const std::string& path, const std::string& type) {
  auto body = ReadWhole(path);
  if (!body) return Text(req, http::status::not_found, "This file is not installed.");
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, type);
  res.body() = std::move(*body);
  return res;
}

// Serves login.html with the message put in place of its marker, and with the given status. If the
// file cannot be read, the 404 from File goes out instead and the status is dropped. The message
// goes in unescaped, so it must stay free of text from the request.
Response Site::LoginPage(const Request& req, http::status status, const std::string& message) {
  Response res = File(req, options_.settings.files_dir + "/login.html", "text/html; charset=utf-8");
  if (res.result() != http::status::ok) return res;
  res.result(status);
  // The message is one of this program's own fixed texts, never a visitor's.
  const std::string marker = "<!--message-->";
  const size_t at = res.body().find(marker);
  if (at != std::string::npos) res.body().replace(at, marker.size(), message);
  return res;
}

Response Site::Redirect(const Request& req, const std::string& location) {
  Response res{http::status::see_other, req.version()};
  res.set(http::field::location, location);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  return res;
}

std::string Site::OwnOrigin(const Request& req) const {
  // The configured url wins over the Host header, because the address the browser uses can differ
  // from the one this program sees, for example behind a proxy that does the TLS.
  if (!options_.settings.url.empty()) return OriginOf(options_.settings.url);
  auto host = req.find(http::field::host);
  if (host == req.end()) return "";
  return std::string(options_.tls ? "https://" : "http://") + std::string(host->value());
}

// With required false, a missing or "null" Origin passes; the forms use this. With required true,
// as for the WebSocket, only an exact match with the own origin passes, and if that origin is
// unknown nothing does.
bool Site::OriginAllowed(const Request& req, bool required) const {
  auto origin = req.find(http::field::origin);
  if (origin == req.end()) return !required;
  // A form sent from a page with Referrer-Policy no-referrer (this one's)
  // says "null"; a form needs no more, since the cookie is SameSite=Strict.
  if (!required && origin->value() == "null") return true;
  const std::string own = OwnOrigin(req);
  return !own.empty() && origin->value() == own;
}

std::string Site::Cookie(const std::string& token) const {
  // An https url also counts, since the browser may speak TLS to a proxy while this program serves
  // plain HTTP.
  const bool secure = options_.tls || options_.settings.url.rfind("https://", 0) == 0;
  return std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
         (secure ? "; Secure" : "");
}

std::optional<Session> Site::SessionOf(const std::string& token) {
  return sessions_.Find(token, std::chrono::steady_clock::now());
}

Decision Site::Login(const Request& req, const std::string& remote) {
  Decision d;
  if (!OriginAllowed(req, false)) {
    d.response = Text(req, http::status::forbidden, "This form was sent from another site.");
    return d;
  }
  const auto now = std::chrono::steady_clock::now();
  // Asked before the password is looked at, so during the wait even the right one is refused and
  // no further failure is counted.
  if (const int wait = limiter_.WaitSeconds(remote, now); wait > 0) {
    d.response = LoginPage(req, http::status::too_many_requests,
                           "Too many wrong passwords: try again in " + std::to_string(wait) + " seconds.");
    d.response.set(http::field::retry_after, std::to_string(wait));
    std::fprintf(stderr, "vantorel-web: a login from %s refused: too many wrong passwords\n", remote.c_str());
    return d;
  }
  std::string hash, error;
  if (!ReadPasswordFile(options_.password_file, &hash, &error)) {
    d.response = LoginPage(req, http::status::service_unavailable,
                           "No password is set: run vantorel-web --set-password on the BBS.");
    return d;
  }
  const auto password = FormValue(req.body(), "password");
  // A form without the password field counts as a wrong password.
  if (!password || !PasswordMatches(hash, *password)) {
    limiter_.Failed(remote, now);
    std::fprintf(stderr, "vantorel-web: a wrong password from %s\n", remote.c_str());
    d.response = LoginPage(req, http::status::unauthorized, "Wrong password.");
    return d;
  }
  const std::string token = sessions_.Create(0, now);
  // Relative, so it also works below a path: from /console/login, "./" leads to /console/.
  d.response = Redirect(req, "./");
  d.response.set(http::field::set_cookie, Cookie(token));
  return d;
}

Decision Site::Link(const Request& req, const std::string& query) {
  Decision d;
  const auto token = FormValue(query, "t");
  std::optional<PageClaim> claim;
  if (token && options_.link_key) claim = ReadPageToken(*options_.link_key, *token);
  // Use comes last, so only a claim that ReadPageToken accepted reaches the record of used links.
  // It takes wall-clock time, while the sessions run on the steady clock.
  if (!claim || !used_.Use(*claim, std::time(nullptr))) {
    std::fprintf(stderr, "vantorel-web: a one-tap link refused (used, expired or altered)\n");
    d.response = LoginPage(req, http::status::forbidden,
                           "This link cannot be used (used before, expired, or not one of this BBS's): "
                           "log in with the password.");
    return d;
  }
  std::fprintf(stderr, "vantorel-web: a one-tap link let in a browser for node %d\n", claim->node);
  const std::string session = sessions_.Create(claim->node, std::chrono::steady_clock::now());
  // The part after # is for the page's script; browsers do not send it to the server.
  d.response = Redirect(req, "./#node=" + std::to_string(claim->node));
  d.response.set(http::field::set_cookie, Cookie(session));
  return d;
}

Decision Site::Handle(const Request& req, const std::string& remote) {
  // A lambda, so that every early return inside still passes through the headers, length and
  // keep-alive handling below it.
  Decision d = [&]() -> Decision {
    Decision out;
    const std::string target(req.target());
    const size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    // HEAD takes the same route as GET; its body is removed at the end.
    const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    const bool post = req.method() == http::verb::post;

    if (path == "/login" && get) {
      out.response = LoginPage(req, http::status::ok, "");
      return out;
    }
    if (path == "/login" && post) return Login(req, remote);
    if (path == "/link" && get) return Link(req, query);

    std::optional<Session> session;
    std::string token;
    if (auto cookie = req.find(http::field::cookie); cookie != req.end())
      if (auto value = CookieValue(cookie->value(), kCookieName)) {
        token = *value;
        session = SessionOf(token);
      }
    if (path == "/logout" && post) {
      if (!OriginAllowed(req, false)) {
        out.response = Text(req, http::status::forbidden, "This form was sent from another site.");
        return out;
      }
      if (session) {
        sessions_.Remove(token);
        // Walks a copy, so a Drop that takes its browser out of the set cannot break the loop.
        // Every WebSocket opened with this token ends, not just that of the tab that logged out.
        for (Browser* b : std::set<Browser*>(browsers))
          if (b->SessionToken() == token) b->Drop();
      }
      out.response = Redirect(req, "login");
      // Max-Age=0 makes the browser delete the cookie. The name and Path must match those in
      // Cookie, or the old one would stay.
      out.response.set(http::field::set_cookie,
                       std::string(kCookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
      return out;
    }
    for (const FileEntry& f : kFiles) {
      // Only whole paths from the table match, so nothing from the request becomes part of a file
      // name.
      if (path != f.path) continue;
      if (!get) {
        out.response = Text(req, http::status::method_not_allowed, "Not here.");
        return out;
      }
      if (f.needs_session && !session) {
        if (path == "/" || path == "/index.html")
          out.response = Redirect(req, "login");
        else
          out.response = Text(req, http::status::unauthorized, "Log in first.");
        return out;
      }
      const std::string file = *f.file ? options_.settings.files_dir + "/" + f.file : options_.settings.font_file;
      out.response = File(req, file, f.type);
      return out;
    }
    if (path == "/ws") {
      if (!session) {
        out.response = Text(req, http::status::unauthorized, "Log in first.");
        return out;
      }
      // Browsers let pages of other sites open WebSockets, so here the Origin header must be
      // present and match.
      if (!OriginAllowed(req, true)) {
        out.response = Text(req, http::status::forbidden, "Not from this console's own page.");
        return out;
      }
      if (!boost::beast::websocket::is_upgrade(req)) {
        out.response = Text(req, http::status::bad_request, "A WebSocket only.");
        return out;
      }
      out.upgrade = true;
      out.scope = session->node;
      out.token = token;
      return out;
    }
    // Without a session an unknown path gets the same 401 as a protected file, so the answer does
    // not tell which paths exist.
    out.response = Text(req, session ? http::status::not_found : http::status::unauthorized,
                        session ? "Not here." : "Log in first.");
    return out;
  }();
  Secure(d.response);
  if (req.method() == http::verb::head) {
    // The size is taken before the body is cleared: a HEAD for a 1200-byte file must say 1200,
    // where prepare_payload would count the emptied body.
    const auto size = d.response.body().size();
    d.response.body().clear();
    d.response.content_length(size);
  } else {
    d.response.prepare_payload();
  }
  // A refused WebSocket ends its connection: what it asked for is not coming.
  const bool refused_upgrade = !d.upgrade && boost::beast::websocket::is_upgrade(req);
  d.response.keep_alive(req.keep_alive() && !refused_upgrade);
  return d;
}

}  // namespace web
