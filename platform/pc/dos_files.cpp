// DOS files for a program built with I/O checking: every failure ends the
// program with the run-time error report, whose place names the operation
// and the file as the program gave it ("Runtime error 2 at open KVDOOR.7.").
//
// The program sees DOS handles (5 and up, as the first five belong to the
// standard devices); each stands for a host handle of the HostFileSystem.
#include "platform/pc/dos_files.h"

#include <vector>
#include "platform/pc/device_state.h"
#include "platform/pc/dos_paths.h"
#include "platform/pc/dos_process.h"
#include "platform/pc/machine.h"

namespace pc {
namespace {

constexpr int kFirstHandle = 5;
constexpr int kHandles = 20;  // the handle table of a DOS process
constexpr int kTooManyOpenFiles = 4;
constexpr int kReadShort = 100;
constexpr int kWriteFailed = 101;
constexpr int kFileNotOpen = 103;

struct OpenFile {
  bool used = false;
  int host = -1;
  bool readable = false, writable = false;
  uint64_t position = 0;
};

struct FilesState {
  OpenFile table[kHandles];
};

FilesState& F() {
  static FilesState f;
  return f;
}

HostFileSystem& Files() { return *Host().files; }

[[noreturn]] void Fail(int code, const char* operation, std::string_view name) {
  RunError(code, std::string(operation) + " " + std::string(name));
}

OpenFile* Lookup(int handle) {
  if (handle < kFirstHandle || handle >= kHandles || !F().table[handle].used) return nullptr;
  return &F().table[handle];
}

// The open file behind a handle, or the run-time error 103.
OpenFile& Opened(int handle, const char* operation, std::string_view name) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) Fail(kFileNotOpen, operation, name);
  return *file;
}

std::string HostPathOrFail(std::string_view dos_name, const char* operation) {
  int error = 0;
  std::string path = HostPathOf(dos_name, &error);
  if (error != 0) Fail(error, operation, dos_name);
  return path;
}

// Open the host file and give it a DOS handle.
int OpenHandle(std::string_view dos_name, const char* operation, bool read, bool write,
               bool create, bool append) {
  int slot = kFirstHandle;
  while (slot < kHandles && F().table[slot].used) ++slot;
  if (slot == kHandles) Fail(kTooManyOpenFiles, operation, dos_name);
  const std::string path = HostPathOrFail(dos_name, operation);
  int host = -1;
  const int error =
      append ? Files().OpenAppend(path, &host) : Files().Open(path, write, create, &host);
  if (error != 0) Fail(error, operation, dos_name);
  OpenFile& file = F().table[slot];
  file = OpenFile{true, host, read, write, 0};
  if (append) {
    uint64_t size = 0;
    if (Files().Size(host, &size) == 0) file.position = size;
  }
  return slot;
}

void CloseHandle(int handle, std::string_view name) {
  OpenFile& file = Opened(handle, "close", name);
  const int host = file.host;
  file = OpenFile{};
  const int error = Files().Close(host);
  if (error != 0) Fail(error, "close", name);
}

void WriteBytes(int handle, std::string_view name, const uint8_t* bytes, size_t n) {
  OpenFile& file = Opened(handle, "write", name);
  if (!file.writable) Fail(5, "write", name);
  if (n == 0) return;
  if (Files().Write(file.host, bytes, n) != 0) {
    // Part of it may have reached the file (a disk that filled up on the
    // way): the file is cut back to what it held, so that no torn record or
    // half line is left for the next reader.
    uint64_t size = 0;
    if (Files().Size(file.host, &size) == 0 && size > file.position)
      Files().Truncate(file.host, file.position);
    Fail(kWriteFailed, "write", name);
  }
  file.position += n;
}

}  // namespace

void DosFilesReset() { F() = FilesState{}; }

void DosFilesCloseAll() {
  for (OpenFile& file : F().table) {
    if (file.used && Host().files != nullptr) Host().files->Close(file.host);
    file = OpenFile{};
  }
}

void AssignRecordFile(RecordFile& f, std::string_view dos_name, size_t record_size) {
  f.name = std::string(dos_name);
  f.record_size = record_size;
  f.handle = -1;
}

void ResetRecordFile(RecordFile& f, uint8_t open_mode) {
  if (Lookup(f.handle) != nullptr) CloseRecordFile(f);
  const int access = open_mode & 0x03;
  const bool read = access == 0 || access == 2;
  const bool write = access == 1 || access == 2;
  f.handle = OpenHandle(f.name, "open", read, write, false, false);
}

void RewriteRecordFile(RecordFile& f) {
  if (Lookup(f.handle) != nullptr) CloseRecordFile(f);
  f.handle = OpenHandle(f.name, "create", true, true, true, false);
}

void ReadRecord(RecordFile& f, uint8_t* record) {
  OpenFile& file = Opened(f.handle, "read", f.name);
  if (!file.readable) Fail(5, "read", f.name);
  size_t got = 0;
  const int error = Files().Read(file.host, record, f.record_size, &got);
  file.position += got;
  if (error != 0) Fail(error, "read", f.name);
  if (got < f.record_size) Fail(kReadShort, "read", f.name);
}

void WriteRecord(RecordFile& f, const uint8_t* record) {
  WriteBytes(f.handle, f.name, record, f.record_size);
}

bool EndOfRecordFile(RecordFile& f) {
  OpenFile& file = Opened(f.handle, "read", f.name);
  uint64_t size = 0;
  const int error = Files().Size(file.host, &size);
  if (error != 0) Fail(error, "read", f.name);
  return file.position >= size;
}

void CloseRecordFile(RecordFile& f) {
  const int handle = f.handle;
  f.handle = -1;
  CloseHandle(handle, f.name);
}

void ReplaceWithRecord(std::string_view dos_name, const uint8_t* record, size_t size) {
  HostFileSystem& files = Files();
  // A door file that is a symbolic link stays one: the file it points to is
  // replaced, in that file's own directory.
  const std::string target = files.FollowLinks(HostPathOrFail(dos_name, "replace"));
  // A file that may not be written (read-only, a directory) is not replaced.
  if (files.IsFile(target) || files.IsDirectory(target)) {
    int probe = -1;
    const int error = files.Open(target, true, false, &probe);
    if (error != 0) Fail(error, "replace", dos_name);
    files.Close(probe);
  }
  std::string temporary;
  int host = -1;
  int error = files.CreateReplacement(target, &temporary, &host);
  if (error != 0) {
    if (error == 2) error = 3;  // the directory is gone
    Fail(error, "replace", dos_name);
  }
  error = files.Write(host, record, size);
  if (error == 0) error = files.Sync(host);
  const int close_error = files.Close(host);
  if (error == 0 && close_error != 0) error = kWriteFailed;
  if (error != 0) {
    files.Remove(temporary);
    Fail(kWriteFailed, "replace", dos_name);
  }
  error = files.Rename(temporary, target);
  if (error != 0) {
    files.Remove(temporary);
    Fail(error, "replace", dos_name);
  }
}

void RemoveStaleReplacements(std::string_view dos_name) {
  int error = 0;
  const std::string path = HostPathOf(dos_name, &error);
  if (error != 0) return;
  Files().RemoveStaleReplacements(Files().FollowLinks(path));
}

void AppendTextFile(TextFile& f, std::string_view dos_name) {
  if (Lookup(f.handle) != nullptr) CloseTextFile(f);
  f.name = std::string(dos_name);
  f.handle = OpenHandle(dos_name, "append", false, true, false, true);
}

void RewriteTextFile(TextFile& f, std::string_view dos_name) {
  if (Lookup(f.handle) != nullptr) CloseTextFile(f);
  f.name = std::string(dos_name);
  f.handle = OpenHandle(dos_name, "create", false, true, true, false);
}

void WriteTextFile(TextFile& f, std::string_view text) {
  WriteBytes(f.handle, f.name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void CloseTextFile(TextFile& f) {
  const int handle = f.handle;
  f.handle = -1;
  CloseHandle(handle, f.name);
}

bool TextFileOpen(const TextFile& f) { return Lookup(f.handle) != nullptr; }

bool FileSearch(std::string_view dos_name) {
  int error = 0;
  const std::string path = HostPathOf(dos_name, &error);
  return error == 0 && Files().IsFile(path);
}

std::string HostPathOf(std::string_view dos_name, int* dos_error) {
  std::string path;
  const int error = ResolveDosPath(dos_name, Config().drives, Files(), &path);
  if (dos_error != nullptr) *dos_error = error;
  return error == 0 ? path : std::string();
}

}  // namespace pc
