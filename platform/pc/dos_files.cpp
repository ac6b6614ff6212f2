// SCAFFOLD: placeholder until the real implementation lands; every entry aborts.
#include <cstdlib>
#include "platform/pc/dos_files.h"
namespace pc {
void AssignRecordFile(RecordFile&, std::string_view, size_t) { std::abort(); }
void ResetRecordFile(RecordFile&, uint8_t) { std::abort(); }
void RewriteRecordFile(RecordFile&) { std::abort(); }
void ReadRecord(RecordFile&, uint8_t*) { std::abort(); }
void WriteRecord(RecordFile&, const uint8_t*) { std::abort(); }
bool EndOfRecordFile(RecordFile&) { std::abort(); }
void CloseRecordFile(RecordFile&) { std::abort(); }
void ReplaceWithRecord(std::string_view, const uint8_t*, size_t) { std::abort(); }
void AppendTextFile(TextFile&, std::string_view) { std::abort(); }
void RewriteTextFile(TextFile&, std::string_view) { std::abort(); }
void WriteTextFile(TextFile&, std::string_view) { std::abort(); }
void CloseTextFile(TextFile&) { std::abort(); }
bool TextFileOpen(const TextFile&) { std::abort(); }
bool FileSearch(std::string_view) { std::abort(); }
std::string HostPathOf(std::string_view, int*) { std::abort(); }
}
