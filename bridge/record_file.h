// A record file as the records tool changes it: the name is followed through
// symbolic links to the file itself, which is replaced in its own directory
// (a new file beside it, given the old file's owner, group and mode before a
// byte is written, flushed, renamed over it); a read-only file is refused.
// Changes are taken one at a time: the directory of the file is locked
// (flock) from before the file is read until it is replaced. The file itself
// cannot be the lock, as the rename gives its name a new inode that a waiter
// would not have locked.
//
// Hard links: the rename gives the name a new file; other names of the old
// file keep the old content.
#pragma once
#include <string>

namespace bridge {

// The temporary name of a replacement: NAME + kRecordTemporaryTag + six
// letters and digits.
constexpr const char* kRecordTemporaryTag = ".vantorel-records.";

class RecordFile {
 public:
  // Follows `name` to its file and takes the lock; removes what a killed
  // run of the tool left beside the file. Throws SetupError.
  explicit RecordFile(const std::string& name);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  bool Exists() const { return exists_; }
  // The whole file, a regular file of at most `limit` bytes.
  std::string Read(size_t limit) const;
  // Replaces the file (or makes it, mode 0666 less the umask); throws
  // SetupError with the file as it was and nothing left beside it.
  void Replace(const std::string& bytes);

 private:
  std::string name_;       // as given, for messages
  std::string target_;     // the file the name leads to
  std::string directory_;  // its directory
  std::string base_;       // its name in the directory
  int directory_fd_ = -1;  // open and locked
  bool exists_ = false;
  unsigned mode_ = 0;
  unsigned owner_ = 0, group_ = 0;
};

// The name's file through any chain of symbolic links (as many as the kernel
// follows in a path); a name that is not a link, or leads nowhere, is itself.
std::string FollowLinks(const std::string& name);

// Removes the entries of `directory` named `prefix` followed by exactly six
// ASCII letters and digits (the temporary names of mkstemp), files or
// symbolic links (a link itself, never what it points to). Only for
// directories where nothing else can be writing such a name at the time.
void RemoveTemporaryLeftovers(const std::string& directory, const std::string& prefix);

}  // namespace bridge
