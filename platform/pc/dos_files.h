// DOS files. Paths are DOS paths: an optional drive letter (VANTOREL_DRIVE_x),
// "\" or "/" between names, case-blind names. Every failure ends the program
// with the run-time error report (error number as exit code), as a DOS
// program built with I/O checking does; nothing here returns an error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// DOS open modes used by the door: 02h read/write compatibility, 42h
// read/write deny-none.
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kOpenReadWriteDenyNone = 0x42;

// A file of fixed-size records.
struct RecordFile {
  std::string name;  // the DOS name as the door gave it
  size_t record_size = 0;
  int handle = -1;
};

void AssignRecordFile(RecordFile& f, std::string_view dos_name, size_t record_size);
void ResetRecordFile(RecordFile& f, uint8_t open_mode);  // open existing
void RewriteRecordFile(RecordFile& f);                   // create, truncated
void ReadRecord(RecordFile& f, uint8_t* record);          // short read: error 100
void WriteRecord(RecordFile& f, const uint8_t* record);   // short write: 101, file cut back
bool EndOfRecordFile(RecordFile& f);
void CloseRecordFile(RecordFile& f);

// Replace the file `dos_name` by exactly one record, in one step: the record
// is written to a new file beside it (a name no one can know in advance,
// created exclusively, the old file's mode, owner and group), flushed, and
// put in place by a rename. A symbolic link stays a link: the file it points
// to is replaced. Other hard links of the old file keep the old content. On
// any failure the old file stays whole, the new file is removed, and the
// run-time error report is given with its error number.
void ReplaceWithRecord(std::string_view dos_name, const uint8_t* record, size_t size);

// Remove what a replacement of `dos_name` that never finished (the program
// was killed) left beside it; nothing else. Nothing to remove, or a name
// that stands for no host path, is no error.
void RemoveStaleReplacements(std::string_view dos_name);

// A text file written in order.
struct TextFile {
  std::string name;
  int handle = -1;
};

void AppendTextFile(TextFile& f, std::string_view dos_name);   // must exist
void RewriteTextFile(TextFile& f, std::string_view dos_name);  // create, truncated
void WriteTextFile(TextFile& f, std::string_view text);
void CloseTextFile(TextFile& f);
bool TextFileOpen(const TextFile& f);

// The DOS file search with an empty directory list: true when a file of that
// name is found (relative to the current directory unless it has a path).
bool FileSearch(std::string_view dos_name);

// The host path a DOS name stands for (case-blind lookup applied), or an
// empty string with *dos_error set when it cannot stand for one.
std::string HostPathOf(std::string_view dos_name, int* dos_error);

}  // namespace pc
