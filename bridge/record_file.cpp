/*
 * Changes a record file under a lock on its directory. The constructor finds the real file, takes
 * the lock, clears old temporary files and decides whether the file may be changed; Read and
 * Replace then work on the target it settled on. The lock lasts until the object is destroyed, so
 * reading, changing and replacing belong within one object's lifetime.
 */
#include "bridge/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bridge/input_file.h"
#include "bridge/setup_error.h"
#include "platform/host/path_names.h"

namespace bridge {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what, int error) {
  throw SetupError(name + ": " + what + ": " + std::strerror(error));
}

// "aB3x9Z" passes; five or seven characters, or a dot among them, do not, so a file that merely
// shares the prefix stays.
bool IsTemporaryTail(const char* tail) {
  size_t n = 0;
  for (; tail[n]; ++n) {
    const char c = tail[n];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return n == 6;
}

}  // namespace

std::string FollowLinks(const std::string& name) {
  bool too_many = false;
  std::string file = host::FollowSymbolicLinks(name, &too_many);
  if (too_many) throw SetupError(name + ": too many levels of symbolic links");
  return file;
}

void RemoveTemporaryLeftovers(const std::string& directory, const std::string& prefix) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  // Names are gathered first and removed after the walk, so that readdir does not run over a
  // directory that is changing.
  std::vector<std::string> left;
  while (const struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0 && IsTemporaryTail(name + prefix.size()))
      left.emplace_back(name);
  }
  const int fd = dirfd(dir);
  for (const std::string& name : left) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // unlinkat without AT_REMOVEDIR refuses a directory, and removes a link
    // itself rather than what it points to.
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) unlinkat(fd, name.c_str(), 0);
  }
  closedir(dir);
}

RecordFile::RecordFile(const std::string& name) : name_(name) {
  // The lock is taken on the directory the links lead to; a link changed
  // while this waited for it is followed again.
  for (int attempt = 0;; ++attempt) {
    target_ = FollowLinks(name);
    directory_ = host::DirectoryOf(target_);
    base_ = host::NameOf(target_);
    directory_fd_ = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd_ < 0) Fail(name, "cannot open the directory " + directory_, errno);
    int rc;
    do {
      rc = flock(directory_fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int e = errno;
      // The destructor does not run for an object whose constructor throws, so the descriptor is
      // closed by hand.
      close(directory_fd_);
      directory_fd_ = -1;
      Fail(name, "cannot lock the directory " + directory_, e);
    }
    // The ninth pass goes on with the lock it has; a target that is a link by then is refused
    // below.
    if (FollowLinks(name) == target_ || attempt == 8) break;
    close(directory_fd_);
    directory_fd_ = -1;
  }
  RemoveTemporaryLeftovers(directory_, base_ + kRecordTemporaryTag);
  struct stat st;
  if (fstatat(directory_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing file is no error: exists_ stays false, the lock is kept, and Replace makes the
    // file.
    if (errno == ENOENT) return;
    int e = errno;
    close(directory_fd_);
    Fail(name, "cannot look at the file", e);
  }
  auto refuse = [&](const std::string& problem) {
    close(directory_fd_);
    throw SetupError(name + ": " + problem);
  };
  if (S_ISLNK(st.st_mode)) refuse("too many levels of symbolic links");
  if (!S_ISREG(st.st_mode)) refuse(NotRegularFileProblem("the record file", st.st_mode));
  // Read-only as the door takes it: no write permission in the mode, even
  // for root, who could write it anyway.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) refuse("read-only (no write permission in its mode); not changed");
  if (faccessat(directory_fd_, base_.c_str(), W_OK, AT_EACCESS) != 0)
    refuse(std::string("cannot write: ") + std::strerror(errno));
  exists_ = true;
  mode_ = st.st_mode & 07777;
  owner_ = st.st_uid;
  group_ = st.st_gid;
}

RecordFile::~RecordFile() {
  if (directory_fd_ >= 0) close(directory_fd_);
}

std::string RecordFile::Read(size_t limit) const {
  return ReadInputFile(target_, "the record file", limit);
}

void RecordFile::Replace(const std::string& bytes) {
  // Beside the target, so that the rename stays within one file system and swaps the name in one
  // step.
  std::string temp = target_ + kRecordTemporaryTag + "XXXXXX";
  std::vector<char> path(temp.begin(), temp.end());
  path.push_back('\0');
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) Fail(name_, "cannot make a temporary file beside it", errno);
  auto fail = [&](const char* what) {
    const int e = errno;
    close(fd);
    unlink(path.data());
    Fail(name_, what, e);
  };
  // Owner and group first (changing them clears the set-id bits), then the
  // mode, all before a byte is written.
  mode_t mode;
  if (exists_) {
    // When a change of owner is refused, the group alone is tried; -1 leaves the owner as it is.
    if (fchown(fd, owner_, group_) != 0) (void)fchown(fd, static_cast<uid_t>(-1), group_);
    mode = mode_;
  } else {
    // The umask can be read only by setting it, so it is put straight back. mkostemp makes the
    // file 0600, so a new file needs its mode set: a umask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) fail("cannot set the mode");
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write");
    // A write that returns 0 sets no errno, so one is supplied for the message.
    if (n == 0) {
      errno = EIO;
      fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushed before the rename, so that the name does not lead to bytes that are not on disk yet.
  if (fsync(fd) != 0) fail("cannot write to disk");
  if (close(fd) != 0) {
    const int e = errno;
    unlink(path.data());
    Fail(name_, "cannot write", e);
  }
  if (rename(path.data(), target_.c_str()) != 0) {
    const int e = errno;
    unlink(path.data());
    Fail(name_, "cannot replace", e);
  }
  (void)fsync(directory_fd_);
}

}  // namespace bridge
