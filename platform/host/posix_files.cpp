// The host file system for DOS files, over POSIX calls.
#include "platform/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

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

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixFileSystem : public pc::HostFileSystem {
 public:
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

  int Sync(int handle) override { return ::fsync(handle) == 0 ? 0 : kWriteFailed; }

  int Close(int handle) override {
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
    return 0;
  }

  int Remove(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : DosErrorOf(errno);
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

std::unique_ptr<pc::HostFileSystem> MakePosixFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace host
