// Links on host descriptors: what the BBS hands over (stdio, fd:N), and the
// base of the connections the program makes itself (tcp, pty, serial).
#pragma once
#include <memory>
#include <string>
#include <termios.h>
#include "platform/host/link/link_transport.h"

namespace host {

class FdTransport : public LinkTransport {
 public:
  enum class Ownership {
    HandedOver,  // the BBS's: left open for it, modes put back at the end
    Own,         // made by this program: closed at the end and on hang-up
  };
  // Reads in_fd, writes out_fd (the same descriptor but for stdio).
  // `remove_at_end`: a path (a pty's symlink) to remove when it closes.
  FdTransport(int in_fd, int out_fd, Ownership ownership, std::string remove_at_end = "");
  ~FdTransport() override;
  FdTransport(const FdTransport&) = delete;
  FdTransport& operator=(const FdTransport&) = delete;

  size_t Receive(uint8_t* buf, size_t max) override;
  size_t Send(const uint8_t* buf, size_t n) override;
  bool Connected() const override { return connected_; }
  void NoticeHangUp() override;
  int InputFd() const override { return connected_ ? in_fd_ : -1; }
  int OutputFd() const override { return connected_ ? out_fd_ : -1; }
  // Own connections close. A handed-over socket is shut down, which ends the
  // call for the BBS too; a handed-over terminal or pipe cannot be hung up
  // from here, so it is only no longer used.
  void HangUp() override;
  void Finish() override;

 protected:
  // The descriptor failed or the peer went away.
  void Lost() { connected_ = readable_ = false; }
  int in_fd() const { return in_fd_; }

 private:
  struct Saved {
    int fd = -1;
    int flags = 0;
    bool had_termios = false;
    termios modes{};
  };
  void Prepare(int fd);
  void Release();

  int in_fd_, out_fd_;
  Ownership ownership_;
  std::string remove_at_end_;
  bool connected_ = true;
  bool readable_ = true;  // bytes the peer sent before it went may still be read
  bool released_ = false;
  bool in_socket_ = false, out_socket_ = false;
  Saved saved_[2];
  int saved_count_ = 0;
};

// stdio: the caller on standard input and output.
std::unique_ptr<LinkTransport> OpenStdioTransport(std::string* error);
// fd:N: an inherited descriptor, a socket or a terminal.
std::unique_ptr<LinkTransport> OpenInheritedFdTransport(int fd, std::string* error);

// Put a terminal into raw mode: bytes pass unchanged both ways, one at a time.
void MakeRaw(termios* modes);

// Switch a descriptor to non-blocking reads and writes.
void SetNonBlocking(int fd);

}  // namespace host
