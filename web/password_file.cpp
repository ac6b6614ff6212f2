/*
 * Stores a password as a salted argon2id string and checks attempts against it. WritePasswordFile
 * replaces the file whole through a temporary one, ReadPasswordFile gives the string back without
 * its line end, and PasswordMatches takes that string.
 */
#include "web/password_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace web {

bool WritePasswordFile(const std::string& path, const std::string& password, std::string* error) {
  if (sodium_init() < 0) {
    *error = "cannot start libsodium";
    return false;
  }
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    *error = "not enough memory to hash the password";
    return false;
  }
  const std::string text = std::string(hash) + "\n";
  const std::string tmp = path + ".new";
  ::unlink(tmp.c_str());
  // The old temporary file is removed first and O_EXCL insists on a new one, because the mode 0600
  // applies only to a file that open creates.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = tmp + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // Saved before close, which may change errno; a failed rename reports its own errno instead.
  const int e = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(ok ? errno : e);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool ReadPasswordFile(const std::string& path, std::string* hash, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno) + " (set a password with vantorel-web --set-password)";
    return false;
  }
  // Room for the longest hash and a line end. A longer file fills the buffer and fails the length
  // check below.
  char buf[crypto_pwhash_STRBYTES + 2];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.rfind("$argon2id$", 0) != 0 || text.size() >= crypto_pwhash_STRBYTES) {
    *error = path + ": not a password hash (set one with vantorel-web --set-password)";
    return false;
  }
  *hash = text;
  return true;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
  // The salt and the costs come from the hash string itself, so hashes made with other limits
  // still verify. The call computes a full hash and blocks meanwhile.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace web
