// DOS files: drives, separators, case-blind names, record and text files,
// the error numbers of failures, and the replacement of a file in one step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <set>
#include "platform/host/posix_files.h"
#include "platform/pc/dos_files.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

std::string Bytes(const uint8_t* record, size_t n) {
  return std::string(reinterpret_cast<const char*>(record), n);
}

// The fixture gives each test a PC of its own. Drive C: is the PC's directory itself and drive E:
// the edrive directory below it, so a host path such as edrive/Data/X.DAT answers to
// E:\DATA\X.DAT.
class DosFiles : public ::testing::Test {
 protected:
  DosFiles() : pc(Options()) {}
  // Static because it runs in the constructor's initialiser list, before pc exists; it must not
  // use the object's members.
  static testpc::Options Options() {
    testpc::Options options;
    options.drives = {{'e', "edrive"}};
    return options;
  }

  // The first 4-byte record of a DOS name, read as the door reads it.
  std::string ReadFirst(const std::string& dos_name) {
    pc::RecordFile f;
    pc::AssignRecordFile(f, dos_name, 4);
    uint8_t record[4];
    // A failed open or read ends the program with a runtime error instead of returning a result,
    // so there is nothing to check between these calls.
    pc::ResetRecordFile(f, pc::kOpenReadWrite);
    pc::ReadRecord(f, record);
    pc::CloseRecordFile(f);
    return Bytes(record, 4);
  }

  TestPc pc;
};

TEST_F(DosFiles, NamesFindTheirHostFiles) {
  pc.WriteFile("bbs/door/kvdoor.7", "door");
  pc.WriteFile("bbs/CONFIG.7", "conf");
  pc.WriteFile("edrive/Data/X.DAT", "edat");
  // Each pair is a DOS name and the four bytes that tell which host file answered to it. A name
  // without a drive, or with C: and no separator after it, starts in the PC's directory, and a ..
  // at the root of the drive stays at the root.
  const char* names[][2] = {
      {"C:\\BBS\\DOOR\\KVDOOR.7", "door"}, {"c:/bbs/door/kvdoor.7", "door"},
      {"C:\\bbs/Door\\KvDoor.7", "door"},  {"BBS\\DOOR\\KVDOOR.7", "door"},
      {"bbs/./door/../door/KVDOOR.7", "door"}, {"C:\\..\\BBS\\DOOR\\KVDOOR.7", "door"},
      {"C:\\BBS\\CONFIG.7", "conf"},       {"C:BBS\\config.7", "conf"},
      {"e:\\data\\x.dat", "edat"},         {"E:DATA/X.DAT", "edat"},
  };
  for (const auto& n : names) EXPECT_EQ(ReadFirst(n[0]), n[1]) << n[0];
  // The exact spelling first; else the first match in sorted order.
  pc.WriteFile("twin.txt", "low!");
  // Capitals sort before small letters, so Twin.Txt, which matches neither spelling exactly, finds
  // TWIN.TXT.
  pc.WriteFile("TWIN.TXT", "UP!!");
  EXPECT_EQ(ReadFirst("twin.txt"), "low!");
  EXPECT_EQ(ReadFirst("TWIN.TXT"), "UP!!");
  EXPECT_EQ(ReadFirst("Twin.Txt"), "UP!!");
  // A host path as a Linux BBS stores it.
  EXPECT_EQ(ReadFirst(pc.Dir() + "/bbs/door/kvdoor.7"), "door");
}

TEST_F(DosFiles, RelativeNamesStartInTheCurrentDirectory) {
  pc.WriteFile("CONFIG.3", "up!!");
  pc.WriteFile("door/KVDOOR.3", "here");
  EXPECT_EQ(ReadFirst("door\\..\\CONFIG.3"), "up!!");
  EXPECT_EQ(ReadFirst(".\\DOOR\\kvdoor.3"), "here");
}

TEST_F(DosFiles, CreatingReusesAnExistingSpellingAndANewFileGetsTheDoorsSpelling) {
  // The old content is two records long, so a rewrite that did not empty the file first would
  // leave old! after new!.
  pc.WriteFile("door/kvdoor.7", "old!old!");
  pc::RecordFile f;
  pc::AssignRecordFile(f, "C:\\DOOR\\KVDOOR.7", 4);
  pc::RewriteRecordFile(f);
  pc::WriteRecord(f, reinterpret_cast<const uint8_t*>("new!"));
  pc::CloseRecordFile(f);
  EXPECT_EQ(pc.ReadFile("door/kvdoor.7"), "new!");
  // A second file in the door's spelling would hide the old one from any program that asks for the
  // exact name in capitals.
  EXPECT_FALSE(pc.Exists("door/KVDOOR.7"));

  pc::TextFile t;
  pc::RewriteTextFile(t, "door\\KvCap7.Cap");
  pc::WriteTextFile(t, "hello");
  pc::CloseTextFile(t);
  EXPECT_EQ(pc.ReadFile("door/KvCap7.Cap"), "hello");
}

TEST_F(DosFiles, RecordsInOrderUpToTheEnd) {
  pc.WriteFile("R.DAT", "aaaabbbbcccc");
  pc::RecordFile f;
  pc::AssignRecordFile(f, "R.DAT", 4);
  pc::ResetRecordFile(f, pc::kOpenReadWriteDenyNone);
  std::string seen;
  uint8_t record[4];
  while (!pc::EndOfRecordFile(f)) {
    pc::ReadRecord(f, record);
    seen += Bytes(record, 4) + "|";
  }
  // The loop has left the position at the end of the file, so this write appends: 12 bytes become
  // 16, and the position is at the end again.
  pc::WriteRecord(f, reinterpret_cast<const uint8_t*>("dddd"));
  EXPECT_TRUE(pc::EndOfRecordFile(f));
  pc::CloseRecordFile(f);
  EXPECT_EQ(seen, "aaaa|bbbb|cccc|");
  EXPECT_EQ(pc.ReadFile("R.DAT"), "aaaabbbbccccdddd");
}

TEST_F(DosFiles, TextFilesAppendAndRewrite) {
  pc.WriteFile("CAP.TXT", "one\r\n");
  pc::TextFile t;
  EXPECT_FALSE(pc::TextFileOpen(t));
  // The small-letter name must find CAP.TXT; the check of the content below would fail if the text
  // went to a new cap.txt.
  pc::AppendTextFile(t, "cap.txt");
  EXPECT_TRUE(pc::TextFileOpen(t));
  pc::WriteTextFile(t, "two\r\n");
  pc::CloseTextFile(t);
  EXPECT_FALSE(pc::TextFileOpen(t));
  EXPECT_EQ(pc.ReadFile("CAP.TXT"), "one\r\ntwo\r\n");
  pc::RewriteTextFile(t, "CAP.TXT");
  pc::WriteTextFile(t, "three");
  pc::CloseTextFile(t);
  EXPECT_EQ(pc.ReadFile("CAP.TXT"), "three");
}

TEST_F(DosFiles, FileSearchAndHostPaths) {
  pc.WriteFile("bbs/config.1", "x");
  EXPECT_TRUE(pc::FileSearch("C:\\BBS\\CONFIG.1"));
  EXPECT_TRUE(pc::FileSearch("bbs\\Config.1"));
  EXPECT_FALSE(pc::FileSearch("C:\\BBS\\CONFIG.2"));
  EXPECT_FALSE(pc::FileSearch("C:\\BBS"));  // a directory is not a file
  EXPECT_FALSE(pc::FileSearch("Q:\\BBS\\CONFIG.1"));
  EXPECT_FALSE(pc::FileSearch(""));

  // Starts at -1 so that a success has to store 0. A path whose last part does not exist still
  // succeeds, with the directories in their host spelling and the last part as given; a missing
  // directory or an unknown drive gives an empty path and error 3.
  int error = -1;
  EXPECT_EQ(pc::HostPathOf("c:\\BBS\\CONFIG.1", &error), pc.Dir() + "/bbs/config.1");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(pc::HostPathOf("C:\\BBS\\NEW.1", &error), pc.Dir() + "/bbs/NEW.1");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(pc::HostPathOf("C:\\NONE\\NEW.1", &error), "");
  EXPECT_EQ(error, 3);
  EXPECT_EQ(pc::HostPathOf("D:\\X", &error), "");
  EXPECT_EQ(error, 3);
}

// One way to fail: setup prepares the host files before the program starts, operation runs as the
// program and must end it, and code and report are the exit code and the exact text on standard
// error, newline included.
struct FailureCase {
  const char* what;
  std::function<void(TestPc&)> setup;
  std::function<void()> operation;
  int code;
  const char* report;
};

void OpenRecord(const char* name) {
  pc::RecordFile f;
  pc::AssignRecordFile(f, name, 4);
  pc::ResetRecordFile(f, pc::kOpenReadWrite);
}

// The open has to succeed here, so that the error comes from the read: a file of 0 or 3 bytes
// cannot fill a record of 4.
void ReadRecordOf(const char* name) {
  pc::RecordFile f;
  pc::AssignRecordFile(f, name, 4);
  pc::ResetRecordFile(f, pc::kOpenReadWrite);
  uint8_t record[4];
  pc::ReadRecord(f, record);
}

// Used with /dev/full, a Linux device that can be opened but refuses every write for lack of
// space, so the failure falls on the write and not on the rewrite.
void WriteRecordTo(const char* name) {
  pc::RecordFile f;
  pc::AssignRecordFile(f, name, 4);
  pc::RewriteRecordFile(f);
  pc::WriteRecord(f, reinterpret_cast<const uint8_t*>("abcd"));
}

// Every case is checked in four places: standard error, the exit code, the first screen row and
// the last entry of the trace. A change to the wording of a report therefore shows up on the
// screen as well as in the error output.
TEST(DosFileFailures, EndWithTheirErrorNumberAndPlace) {
  const FailureCase cases[] = {
      {"missing file", [](TestPc&) {}, [] { OpenRecord("KVDOOR.07"); }, 2,
       "Runtime error 2 at open KVDOOR.07.\n"},
      {"missing directory", [](TestPc&) {}, [] { OpenRecord("C:\\NONE\\CONFIG.1"); }, 3,
       "Runtime error 3 at open C:\\NONE\\CONFIG.1.\n"},
      {"a file on the way", [](TestPc& p) { p.WriteFile("FILE", ""); },
       [] { OpenRecord("FILE\\CONFIG.1"); }, 3, "Runtime error 3 at open FILE\\CONFIG.1.\n"},
      {"unknown drive", [](TestPc&) {}, [] { OpenRecord("D:\\CONFIG.1"); }, 3,
       "Runtime error 3 at open D:\\CONFIG.1.\n"},
      {"a directory", [](TestPc& p) { p.WriteFile("DIR/x", ""); }, [] { OpenRecord("dir"); }, 5,
       "Runtime error 5 at open dir.\n"},
      {"read-only file", [](TestPc& p) {
         p.WriteFile("RO.DAT", "abcd");
         // The file can still be read; it is the request to write as well, in kOpenReadWrite, that
         // is refused.
         chmod((p.Dir() + "/RO.DAT").c_str(), 0444);
       }, [] { OpenRecord("RO.DAT"); }, 5, "Runtime error 5 at open RO.DAT.\n"},
      {"short record", [](TestPc& p) { p.WriteFile("SHORT", "abc"); },
       [] { ReadRecordOf("SHORT"); }, 100, "Runtime error 100 at read SHORT.\n"},
      {"empty file", [](TestPc& p) { p.WriteFile("EMPTY", ""); },
       [] { ReadRecordOf("EMPTY"); }, 100, "Runtime error 100 at read EMPTY.\n"},
      {"disk full", [](TestPc&) {}, [] { WriteRecordTo("/dev/full"); }, 101,
       "Runtime error 101 at write /dev/full.\n"},
      {"append to a missing file", [](TestPc&) {},
       [] {
         pc::TextFile t;
         pc::AppendTextFile(t, "KVCAP1.CAP");
       },
       2, "Runtime error 2 at append KVCAP1.CAP.\n"},
      {"read of a closed file", [](TestPc&) {},
       [] {
         // Assigning only ties the name to the file variable. Without a reset it is still closed,
         // so the read fails with 103 before it matters whether X exists.
         pc::RecordFile f;
         pc::AssignRecordFile(f, "X", 4);
         uint8_t record[4];
         pc::ReadRecord(f, record);
       },
       103, "Runtime error 103 at read X.\n"},
      {"too many open files", [](TestPc& p) { p.WriteFile("MANY", "abcd"); },
       [] {
         // All sixteen open the same existing file, so the only thing that can run out is the
         // number of open files; the loop is not expected to finish.
         static pc::RecordFile files[16];
         for (pc::RecordFile& f : files) {
           pc::AssignRecordFile(f, "MANY", 4);
           pc::ResetRecordFile(f, pc::kOpenReadWrite);
         }
       },
       4, "Runtime error 4 at open MANY.\n"},
  };
  for (const FailureCase& c : cases) {
    // A new PC for each case keeps files, screen and trace of one failure out of the next.
    TestPc fresh;
    c.setup(fresh);
    testing::internal::CaptureStderr();
    const int code = fresh.Run(c.operation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    std::string report = c.report;
    // The newline goes to standard error but is not part of the text in a screen row, so it is
    // dropped before the comparison.
    report.pop_back();
    // The row may be longer than the report, so just its first characters are compared.
    EXPECT_EQ(fresh.Row(1).substr(0, report.size()), report) << c.what;
    EXPECT_EQ(fresh.Trace().back(), "0.000 exit " + std::to_string(c.code)) << c.what;
  }
}

// The names in a directory below the test PC's drive.
std::set<std::string> Names(const TestPc& pc, const std::string& relative) {
  // A directory is listed in no fixed order; the set makes the result comparable. Links appear
  // under their own names, and . and .. are left out by the iterator.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(pc.Dir() + "/" + relative))
    names.insert(entry.path().filename().string());
  return names;
}

// Views a text literal as record bytes. The length is not carried along, so the size passed beside
// it must match the text, 4 for NEW!.
const uint8_t* Record(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST_F(DosFiles, ReplaceWithRecordLeavesExactlyTheRecord) {
  pc.WriteFile("door/kvdoor.7", "r1r1r2r2r3r3");
  pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.7", Record("NEW!"), 4);
  EXPECT_EQ(pc.ReadFile("door/kvdoor.7"), "NEW!");
  // There is no FRESH.1 yet: a replacement also works as the creation of a file, which then gets
  // the door's spelling.
  pc::ReplaceWithRecord("C:\\DOOR\\FRESH.1", Record("abcd"), 4);
  EXPECT_EQ(pc.ReadFile("door/FRESH.1"), "abcd");
  // Nothing else is left in the directory.
  EXPECT_EQ(Names(pc, "door"), (std::set<std::string>{"kvdoor.7", "FRESH.1"}));
}

// The new file is made under a name no one can plant anything under in
// advance: a link or file under the old fixed name, or under any name
// guessed, is neither followed nor overwritten.
TEST_F(DosFiles, ReplaceWithRecordNeverWritesThroughAPlantedName) {
  pc.WriteFile("door/kvdoor.7", "old!");
  pc.WriteFile("victim", "keep");
  // If the new content were written through this link it would land in victim, which is why that
  // file's content is checked afterwards.
  ASSERT_EQ(symlink((pc.Dir() + "/victim").c_str(), (pc.Dir() + "/door/kvdoor.7.$$$").c_str()), 0);
  pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.7", Record("NEW!"), 4);
  EXPECT_EQ(pc.ReadFile("door/kvdoor.7"), "NEW!");
  EXPECT_EQ(pc.ReadFile("victim"), "keep");
  // The planted link is left as it was.
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report on victim.
  ASSERT_EQ(lstat((pc.Dir() + "/door/kvdoor.7.$$$").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DosFiles, ReplaceWithRecordKeepsTheModeOfTheFile) {
  // Modes such as 0664 and 0606 have write bits that a usual umask of 022 takes away, so a
  // replacement that relied on its creation mode alone would fail here.
  for (mode_t mode : {0600, 0640, 0664, 0606}) {
    pc.WriteFile("door/kvdoor.7", "old!");
    ASSERT_EQ(chmod((pc.Dir() + "/door/kvdoor.7").c_str(), mode), 0);
    pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.7", Record("NEW!"), 4);
    struct stat st;
    ASSERT_EQ(stat((pc.Dir() + "/door/kvdoor.7").c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(pc.ReadFile("door/kvdoor.7"), "NEW!");
  }
}

// Run as root, the replacement takes over the old file's owner and group.
TEST_F(DosFiles, ReplaceWithRecordKeepsTheOwnerWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  pc.WriteFile("door/kvdoor.7", "old!");
  // Owner and group differ so that a mix-up of the two would be seen. The numbers need no accounts
  // behind them.
  ASSERT_EQ(chown((pc.Dir() + "/door/kvdoor.7").c_str(), 4321, 4322), 0);
  pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.7", Record("NEW!"), 4);
  struct stat st;
  ASSERT_EQ(stat((pc.Dir() + "/door/kvdoor.7").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

// A door file that is a symbolic link stays a link: the file it points to,
// in its own directory, gets the record. A hard link of the old file keeps
// the old content, as a rename gives the name a new file.
TEST_F(DosFiles, ReplaceWithRecordReplacesWhatALinkPointsTo) {
  pc.WriteFile("records/node7.dat", "old!");
  // Writing node7.dat made only the records directory, and symlink does not create the directory
  // its link goes into.
  std::filesystem::create_directories(pc.Dir() + "/door");
  // A relative target counts from the directory of the link, door, and not from the current
  // directory, so it has to go up one level first.
  ASSERT_EQ(symlink("../records/node7.dat", (pc.Dir() + "/door/kvdoor.7").c_str()), 0);
  ASSERT_EQ(symlink("kvdoor.7", (pc.Dir() + "/door/kvdoor.link").c_str()), 0);
  pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.7", Record("NEW!"), 4);
  struct stat st;
  ASSERT_EQ(lstat((pc.Dir() + "/door/kvdoor.7").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(pc.ReadFile("records/node7.dat"), "NEW!");
  // Both directories are listed because a replacement made beside the link, or left beside the
  // target, would show up as an extra name.
  EXPECT_EQ(Names(pc, "door"), (std::set<std::string>{"kvdoor.7", "kvdoor.link"}));
  EXPECT_EQ(Names(pc, "records"), (std::set<std::string>{"node7.dat"}));
  // A chain of links ends at the same file.
  pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.LINK", Record("2nd!"), 4);
  EXPECT_EQ(pc.ReadFile("records/node7.dat"), "2nd!");

  pc.WriteFile("door/kvdoor.8", "old!");
  // Two names now share one file. The replacement gives kvdoor.8 a new file, and hard.8 goes on
  // naming the old one; writing in place would have changed both.
  ASSERT_EQ(link((pc.Dir() + "/door/kvdoor.8").c_str(), (pc.Dir() + "/hard.8").c_str()), 0);
  pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.8", Record("NEW!"), 4);
  EXPECT_EQ(pc.ReadFile("door/kvdoor.8"), "NEW!");
  EXPECT_EQ(pc.ReadFile("hard.8"), "old!");
}

// What a killed replacement left beside the file goes at the next start;
// nothing that is not of its own making does, a link planted under such a
// name goes without what it points to.
TEST_F(DosFiles, StaleReplacementsAreRemovedAndNothingElse) {
  // A leftover is the file's name followed by .$$$, or by a dot, twelve letters or digits and
  // .$$$.
  const std::set<std::string> stale = {"kvdoor.7.$$$", "kvdoor.7.Ab3dEf6hIj9K.$$$",
                                       "kvdoor.7.000000000000.$$$"};
  // Most of these miss the pattern by one detail: another node's file, 11 or 13 characters in
  // place of 12, a hyphen among them, two dollar signs, a letter in front, or the name in
  // capitals. Case counts here, unlike in the search for DOS names.
  const std::set<std::string> kept = {
      "kvdoor.7",           "kvdoor.7.bak",         "kvdoor.8.Ab3dEf6hIj9K.$$$",
      "kvdoor.7.Ab3dEf6hIj9.$$$", "kvdoor.7.Ab3dEf6hIj9KL.$$$", "kvdoor.7.Ab3dEf6h-j9K.$$$",
      "kvdoor.7.Ab3dEf6hIj9K.$$", "xkvdoor.7.Ab3dEf6hIj9K.$$$", "KVDOOR.7.Ab3dEf6hIj9K.$$$",
      "victim"};
  for (const std::string& name : kept) pc.WriteFile("door/" + name, "k");
  for (const std::string& name : stale) pc.WriteFile("door/" + name, "s");
  // The loop above made this name an ordinary file, and symlink fails on a name that exists, so it
  // has to go first.
  ASSERT_EQ(unlink((pc.Dir() + "/door/kvdoor.7.000000000000.$$$").c_str()), 0);
  ASSERT_EQ(symlink("victim", (pc.Dir() + "/door/kvdoor.7.000000000000.$$$").c_str()), 0);
  pc::RemoveStaleReplacements("C:\\DOOR\\KVDOOR.7");
  EXPECT_EQ(Names(pc, "door"), kept);
  EXPECT_EQ(pc.ReadFile("door/victim"), "k");
  // No such file, no such directory: nothing to do.
  pc::RemoveStaleReplacements("C:\\DOOR\\KVDOOR.9");
  pc::RemoveStaleReplacements("C:\\NODIR\\KVDOOR.9");
  EXPECT_EQ(Names(pc, "door"), kept);
}

// The host files with faults: writes fail as on a full disk, or renames fail.
class FaultyFiles : public pc::HostFileSystem {
 public:
  // Calls pass to the real POSIX files unless a flag is set, so what a fault leaves behind can be
  // looked at on the disk.
  FaultyFiles() : real_(host::MakePosixFileSystem()) {}
  // Each flag is read at the time of the call, so a test can switch a fault on while a file is
  // already open.
  bool fail_writes = false, fail_sync = false, fail_rename = false;
  int Open(const std::string& p, bool w, bool c, int* h) override { return real_->Open(p, w, c, h); }
  int OpenAppend(const std::string& p, int* h) override { return real_->OpenAppend(p, h); }
  int Read(int h, uint8_t* b, size_t n, size_t* got) override { return real_->Read(h, b, n, got); }
  int Write(int h, const uint8_t* b, size_t n) override {
    if (fail_writes) {
      // Half of the bytes really reach the file, 2 of a 4-byte record, so the caller has a torn
      // write to clean up. The result is ignored because the call reports 101 in any case.
      real_->Write(h, b, n / 2);  // part of it made it
      return 101;
    }
    return real_->Write(h, b, n);
  }
  int Size(int h, uint64_t* size) override { return real_->Size(h, size); }
  int Sync(int h) override { return fail_sync ? 101 : real_->Sync(h); }
  int Close(int h) override { return real_->Close(h); }
  int Rename(const std::string& f, const std::string& t) override {
    return fail_rename ? 5 : real_->Rename(f, t);
  }
  int Remove(const std::string& p) override { return real_->Remove(p); }
  int Truncate(int h, uint64_t size) override { return real_->Truncate(h, size); }
  std::string FollowLinks(const std::string& p) override { return real_->FollowLinks(p); }
  // Creation has no fault of its own: when a write, sync or rename fails, the replacement file
  // already exists and must be removed by the code under test.
  int CreateReplacement(const std::string& t, std::string* p, int* h) override {
    return real_->CreateReplacement(t, p, h);
  }
  void RemoveStaleReplacements(const std::string& t) override { real_->RemoveStaleReplacements(t); }
  bool IsDirectory(const std::string& p) override { return real_->IsDirectory(p); }
  bool IsFile(const std::string& p) override { return real_->IsFile(p); }
  bool ListDirectory(const std::string& p, std::vector<std::string>* n) override {
    return real_->ListDirectory(p, n);
  }

 private:
  std::unique_ptr<pc::HostFileSystem> real_;
};

// Whatever step fails, the old file must keep its 8 bytes and no replacement may stay beside it.
// The read-only case matters because a POSIX rename asks for no write permission on the file it
// replaces, so the refusal has to come from the file's own mode.
TEST(ReplaceWithRecord, AFailureKeepsTheOldFileWhole) {
  struct Case {
    const char* what;
    void (*fault)(FaultyFiles&, TestPc&);
    int code;
  } cases[] = {
      {"disk full", [](FaultyFiles& f, TestPc&) { f.fail_writes = true; }, 101},
      {"flush fails", [](FaultyFiles& f, TestPc&) { f.fail_sync = true; }, 101},
      {"rename refused", [](FaultyFiles& f, TestPc&) { f.fail_rename = true; }, 5},
      {"read-only file",
       [](FaultyFiles&, TestPc& p) { chmod((p.Dir() + "/door/kvdoor.7").c_str(), 0444); }, 5},
  };
  for (const Case& c : cases) {
    // Declared before the PC, which is given a pointer to it, and so destroyed after it.
    FaultyFiles files;
    testpc::Options options;
    options.files = &files;
    TestPc pc(options);
    pc.WriteFile("door/kvdoor.7", "r1r1r2r2");
    c.fault(files, pc);
    testing::internal::CaptureStderr();
    const int code = pc.Run([] {
      pc::ReplaceWithRecord("C:\\DOOR\\KVDOOR.7", reinterpret_cast<const uint8_t*>("NEW!"), 4);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Runtime error " + std::to_string(c.code) + " at replace C:\\DOOR\\KVDOOR.7.\n")
        << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(pc.ReadFile("door/kvdoor.7"), "r1r1r2r2") << c.what;
    EXPECT_EQ(Names(pc, "door"), std::set<std::string>{"kvdoor.7"}) << c.what;
  }
}

TEST(ReplaceWithRecord, ADirectoryInTheWayIsAccessDenied) {
  TestPc pc;
  // Writing a file inside makes KVDOOR.7 a directory. The small-letter name still finds it, and
  // both it and its content must survive.
  pc.WriteFile("door/KVDOOR.7/inside", "x");
  testing::internal::CaptureStderr();
  const int code = pc.Run([] {
    pc::ReplaceWithRecord("door\\kvdoor.7", reinterpret_cast<const uint8_t*>("NEW!"), 4);
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 5 at replace door\\kvdoor.7.\n");
  EXPECT_EQ(code, 5);
  EXPECT_EQ(pc.ReadFile("door/KVDOOR.7/inside"), "x");
}

// A record write that fails part-way (a disk that fills) is taken back: the
// file holds what it held before, not a torn record.
TEST(WriteRecord, AFailedAppendIsCutBack) {
  FaultyFiles files;
  testpc::Options options;
  options.files = &files;
  TestPc pc(options);
  pc.WriteFile("door/kvdoor.7", "r1r1r2r2");
  testing::internal::CaptureStderr();
  // Takes files by reference because the fault is switched on in the middle of the run, not before
  // it.
  const int code = pc.Run([&files] {
    pc::RecordFile f;
    pc::AssignRecordFile(f, "C:\\DOOR\\KVDOOR.7", 4);
    pc::ResetRecordFile(f, pc::kOpenReadWrite);
    uint8_t record[4];
    while (!pc::EndOfRecordFile(f)) pc::ReadRecord(f, record);
    // From here on a write stores half and fails. The file goes from 8 bytes to 10 and must be cut
    // back to 8; the reads before this put the position at the end, so the two old records are not
    // touched.
    files.fail_writes = true;
    pc::WriteRecord(f, Record("NEW!"));
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 101 at write C:\\DOOR\\KVDOOR.7.\n");
  EXPECT_EQ(code, 101);
  EXPECT_EQ(pc.ReadFile("door/kvdoor.7"), "r1r1r2r2");
}

}  // namespace
