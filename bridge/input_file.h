// Reading a whole input file of the launcher or the records tool (a drop
// file, a configuration, a record file, a TOML document) with the checks a
// file from outside needs: it must be a regular file (a FIFO would block the
// reader, a device like /dev/zero never ends) and within a size no such file
// comes near. A refusal is a SetupError of one line naming the file.
#pragma once
#include <cstddef>
#include <string>

namespace bridge {

// `what` names the file's role in messages ("the drop file"); `limit` is the
// largest size taken, in bytes.
std::string ReadInputFile(const std::string& path, const std::string& what, size_t limit);

// What a file that is not a regular file is, for messages: "a FIFO", "a
// device", "a directory", "a socket", else "not a regular file".
std::string NotRegularFileKind(unsigned mode);
// "WHAT is a FIFO, not a regular file" (or "WHAT is not a regular file").
std::string NotRegularFileProblem(const std::string& what, unsigned mode);

// The largest sizes taken: no drop file or configuration comes near a
// mebibyte; a door file grows by one record of 1453 bytes a page.
constexpr size_t kDropFileLimit = 1 << 20;
constexpr size_t kConfigFileLimit = 1 << 20;
constexpr size_t kRecordFileLimit = 16 << 20;

}  // namespace bridge
