// Small I/O helpers for the tests and benchmarks of links: a link opened from
// its setting, a free loopback port and a connection to it, and reads from a
// descriptor or a link that wait for their bytes instead of sleeping a fixed
// time. Header-only, so that every test program can use it without linking
// more than it already does.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/link/link_setting.h"
#include "platform/pc/host_interfaces.h"

namespace linktest {

// The emulated clock of links whose tests need no time to pass.
inline uint64_t NoClock() { return 0; }

// The link that a VANTOREL_COMn setting names, with its layers; nullptr with
// *error when the setting is malformed or the link cannot be opened.
inline std::unique_ptr<host::LinkPipeline> Open(const std::string& setting, std::string* error) {
  host::LinkSetting parsed;
  if (!host::ParseLinkSetting(setting, &parsed, error)) return nullptr;
  return host::BuildLink(parsed, &NoClock, error);
}

// Everything fd gives until it has been quiet for quiet_ms (or ends).
inline std::string Drain(int fd, int quiet_ms = 200) {
  std::string got;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quiet_ms) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Exactly n bytes from fd, waiting for them up to a few seconds (a pseudo-
// terminal passes bytes on asynchronously); fewer when fd ends first.
inline std::string ReadExactly(int fd, size_t n) {
  std::string got;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  while (got.size() < n && poll(&p, 1, 5000) > 0 && (p.revents & POLLIN)) {
    ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// What the link has for the PC right now.
inline std::string ReadLinkNow(pc::SerialLink& link) {
  std::string got;
  uint8_t buf[256];
  while (size_t n = link.Read(buf, sizeof buf)) got.append(reinterpret_cast<char*>(buf), n);
  return got;
}

// What the link has for the PC, waiting up to a few seconds for the first
// bytes to come in from its descriptor.
inline std::string ReadLink(pc::SerialLink& link) {
  std::string got;
  for (int i = 0; i < 1000 && got.empty(); ++i) {
    got = ReadLinkNow(link);
    if (got.empty()) usleep(5000);
  }
  return got;
}

// A port of 127.0.0.1 that nothing listens on right now.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A connection to 127.0.0.1:port, tried `tries` times `pause_us` apart while
// nothing listens there yet; -1 when none came about.
inline int Dial(int port, int tries = 200, int pause_us = 10000) {
  for (int i = 0; i < tries; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    usleep(static_cast<useconds_t>(pause_us));
  }
  return -1;
}

// A tcp-listen link on a free port that one caller has called: `address` is
// what stands before the port in the setting ("" or "127.0.0.1:"), `options`
// what follows it (",telnet"). The link is null, with the error, when it could
// not be opened.
struct AnsweredCall {
  std::unique_ptr<host::LinkPipeline> link;
  int caller = -1;
  int port = -1;
  std::string error;
};

inline AnsweredCall Answer(const std::string& address = "", const std::string& options = "") {
  AnsweredCall call;
  call.port = FreePort();
  std::thread dialer([&] { call.caller = Dial(call.port); });
  call.link = Open("tcp-listen:" + address + std::to_string(call.port) + options, &call.error);
  dialer.join();
  return call;
}

}  // namespace linktest
