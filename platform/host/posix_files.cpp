// The host file system for DOS files, over POSIX calls.
#include "platform/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "platform/host/path_names.h"

namespace host {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kWriteFailed = 101;

bool ReadOnlyByMode(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A replacement's name: the target's name, ".", kTailLength letters and
// digits from the kernel's random source, ".$$$". Nobody can plant a file or
// a link under it in advance, and the next start knows it for its own.
constexpr size_t kTailLength = 12;
constexpr char kTailLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* kReplacementEnd = ".$$$";

bool RandomTail(std::string* tail) {
  unsigned char bytes[kTailLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  tail->clear();
  for (unsigned char b : bytes) tail->push_back(kTailLetters[b % (sizeof kTailLetters - 1)]);
  return true;
}

bool IsReplacementName(const std::string& name, const std::string& target_name) {
  const std::string end = kReplacementEnd;
  // An earlier version's fixed name counts as well.
  if (name == target_name + end) return true;
  if (name.size() != target_name.size() + 1 + kTailLength + end.size()) return false;
  if (name.compare(0, target_name.size() + 1, target_name + ".") != 0) return false;
  if (name.compare(name.size() - end.size(), end.size(), end) != 0) return false;
  for (size_t i = target_name.size() + 1; i < target_name.size() + 1 + kTailLength; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

class PosixFileSystem : public pc::HostFileSystem {
 public:
  explicit PosixFileSystem(ReplaceKill kill) : kill_(kill) {}

  int Open(const std::string& path, bool write, bool create_truncate, int* handle) override {
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return kAccessDenied;
    if (exists && write && ReadOnlyByMode(st)) return kAccessDenied;
    int flags = O_CLOEXEC | (write ? O_RDWR : O_RDONLY);
    if (create_truncate) flags |= O_CREAT | O_TRUNC;
    return OpenWith(path, flags, handle);
  }

  int OpenAppend(const std::string& path, int* handle) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return DosErrorOf(errno);
    if (S_ISDIR(st.st_mode) || ReadOnlyByMode(st)) return kAccessDenied;
    return OpenWith(path, O_CLOEXEC | O_WRONLY | O_APPEND, handle);
  }

  int Read(int handle, uint8_t* buf, size_t n, size_t* got) override {
    *got = 0;
    while (*got < n) {
      const ssize_t r = ::read(handle, buf + *got, n - *got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return kAccessDenied;
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return 0;
  }

  int Write(int handle, const uint8_t* buf, size_t n) override {
    if (handle == replacement_ && kill_ == ReplaceKill::Partial) {
      WriteAll(handle, buf, n / 2);
      ::kill(::getpid(), SIGKILL);
    }
    return WriteAll(handle, buf, n);
  }

  int WriteAll(int handle, const uint8_t* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(handle, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return kWriteFailed;
      done += static_cast<size_t>(w);
    }
    return 0;
  }

  int Size(int handle, uint64_t* size) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) return kAccessDenied;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  int Sync(int handle) override {
    if (::fsync(handle) != 0) return kWriteFailed;
    if (handle == replacement_ && kill_ == ReplaceKill::Flushed) ::kill(::getpid(), SIGKILL);
    return 0;
  }

  int Close(int handle) override {
    if (handle == replacement_) replacement_ = -1;
    if (::close(handle) == 0) return 0;
    // A close that reports a failed write (a full disk on a network file
    // system) lost data; any other failure is an access error.
    return (errno == ENOSPC || errno == EIO || errno == EDQUOT) ? kWriteFailed : kAccessDenied;
  }

  int Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return DosErrorOf(errno);
    // Make the new name itself durable.
    const int dir = ::open(DirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    if (from == replacement_path_ && kill_ == ReplaceKill::Renamed) ::kill(::getpid(), SIGKILL);
    return 0;
  }

  int Remove(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : DosErrorOf(errno);
  }

  int Truncate(int handle, uint64_t size) override {
    int rc;
    do {
      rc = ::ftruncate(handle, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : DosErrorOf(errno);
  }

  std::string FollowLinks(const std::string& path) override {
    // A loop ends after as many links as the kernel follows, and the last
    // name is used as it is (the rename then fails or replaces it).
    bool too_many = false;
    return FollowSymbolicLinks(path, &too_many);
  }

  int CreateReplacement(const std::string& target, std::string* path, int* handle) override {
    int fd = -1;
    // A name taken already (by chance, or by someone who guessed) is not
    // used: another one is drawn.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      std::string tail;
      if (!RandomTail(&tail)) return kAccessDenied;
      *path = target + "." + tail + kReplacementEnd;
      do {
        fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno != EEXIST) return DosErrorOf(errno);
    }
    if (fd < 0) return kAccessDenied;
    // Owner and group first (changing them clears the set-id bits), then
    // the mode, all before a byte is written: the new record is never
    // readable by more than the old file was.
    struct stat st;
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    replacement_ = fd;
    replacement_path_ = *path;
    *handle = fd;
    return 0;
  }

  void RemoveStaleReplacements(const std::string& target) override {
    DIR* dir = ::opendir(DirectoryOf(target).c_str());
    if (dir == nullptr) return;
    const std::string target_name = NameOf(target);
    std::vector<std::string> stale;
    while (const struct dirent* entry = ::readdir(dir)) {
      if (IsReplacementName(entry->d_name, target_name)) stale.push_back(entry->d_name);
    }
    ::closedir(dir);
    // unlink removes a link planted under such a name, not what it points
    // to, and refuses a directory.
    for (const std::string& name : stale) ::unlink(Beside(target, name).c_str());
  }

  bool IsDirectory(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool IsFile(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  bool ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    while (const struct dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(dir);
    return true;
  }

 private:
  static int OpenWith(const std::string& path, int flags, int* handle) {
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return DosErrorOf(errno);
    *handle = fd;
    return 0;
  }

  ReplaceKill kill_;
  int replacement_ = -1;  // the replacement being written, for the test hook
  std::string replacement_path_;
};

}  // namespace

int DosErrorOf(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
      return kWriteFailed;
    default:
      return kAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, EBUSY, ...
  }
}

std::unique_ptr<pc::HostFileSystem> MakePosixFileSystem(ReplaceKill kill) {
  // A file size limit set by the BBS makes a write fail (error 101) rather
  // than kill the program without its end.
  ::signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<PosixFileSystem>(kill);
}

}  // namespace host
