// Door files for tests: a node configuration and door information records
// with named fields set, written where the door looks for them in a TestPc.
// Every byte the door does not use holds a fixed pattern, so that a test can
// see whether such bytes come back unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/session/door_records.h"
#include "tests/support/test_pc.h"

namespace doorfix {

// Field writers on a record image (length byte and characters; the IEEE
// double low byte first).
void PutText(uint8_t* image, size_t offset, std::string_view text);
void PutReal(uint8_t* image, size_t offset, double value);

// The standard test BBS: node 7, SYSTEM=C:\BBS\, CONFIG.7 in <dir>/BBS, the
// door file in <dir>/BBS/DOOR, the capture file in <dir>/BBS/CAP.
constexpr const char* kBbsDir = "BBS";
constexpr const char* kDoorDir = "BBS/DOOR";
constexpr const char* kCaptureDir = "BBS/CAP";

// A working node configuration: DoorDirectory C:\BBS\DOOR, CaptureDirectory
// C:\BBS\CAP, COM1, FOSSIL not required, 8N1, bar colours 15 on 1 with
// highlight 14, every macro empty.
NodeConfigRecord MakeNodeConfig(std::string_view door_directory = "C:\\BBS\\DOOR",
                                std::string_view capture_directory = "C:\\BBS\\CAP");

// A local ANSI session of "John Caller" from "Springfield" with 3600 seconds
// left, status bar off, capture off, every shared flag clear.
DoorInfoRecord MakeDoorInfo();

std::string Image(const NodeConfigRecord& r);
std::string Image(const DoorInfoRecord& r);
// Record `index` of a door file's bytes (the bytes must hold it).
DoorInfoRecord DoorInfoAt(const std::string& file_bytes, size_t index = 0);

// Write the files (making their directories): <dir>/<bbs_dir>/CONFIG.<node>
// and <dir>/<door_dir>/KVDOOR.<node>, the latter holding the records given.
void WriteConfig(testpc::TestPc& t, const NodeConfigRecord& r, int node = 7,
                 const std::string& bbs_dir = kBbsDir);
void WriteDoorFile(testpc::TestPc& t, const DoorInfoRecord& r, int node = 7,
                   const std::string& door_dir = kDoorDir, int copies = 1);
void MakeDirectory(testpc::TestPc& t, const std::string& relative);
std::string DoorFileBytes(testpc::TestPc& t, int node = 7, const std::string& door_dir = kDoorDir);

// "same" when the two byte strings are equal, else where they first differ
// (a readable failure instead of two dumps of a whole record).
std::string FirstDifference(const std::string& actual, const std::string& expected);

// Options for a door run: the node argument, SYSTEM, and COM1 plugged in.
testpc::Options DoorOptions(const std::string& node_argument = "7",
                            const std::string& system = "C:\\BBS\\");

// The program's start as its main block makes it, after a fresh DoorState:
// the direct-video writer, the serial back end, then the door kit.
void StartDoor();

}  // namespace doorfix
