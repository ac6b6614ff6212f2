/*
 * Takes door and config records to TOML text and back, changes single fields by assignment, and
 * checks how the launcher picks the caller's link and the node. ShowRecords and RecordsFromToml
 * are each other's reverse for the bytes that fields use; Pattern fills every byte and UsedBytes
 * keeps only what GetField reads, so the two can be compared. Bad input ends in a SetupError whose
 * message is compared whole. The Launch tests change the same few structs step by step, so each
 * expectation depends on the statements before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/door_launch.h"
#include "bridge/records_text.h"
#include "bridge/setup_error.h"
#include "doorkit/session/door_records.h"

namespace {

using bridge::RecordKind;

// A record whose every byte holds a pattern, so that a byte a step should
// keep and did not shows.
std::string Pattern(size_t size, int seed) {
  std::string r(size, '\0');
  // 7 is odd, so the bytes run through all 256 values before they repeat. Seed 3 gives 3, 10, 17
  // and so on, and another seed differs from it at each place.
  for (size_t i = 0; i < size; ++i) r[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
  return r;
}

// Only the bytes of used fields: what a record "means" to the door.
std::string UsedBytes(RecordKind kind, const std::string& record) {
  std::string out;
  const auto* image = reinterpret_cast<const uint8_t*>(record.data());
  for (const bridge::RecordField& f : bridge::FieldsOf(kind)) {
    // The macros are one field in the table but many values in the record, so GetField needs the
    // macro's number, counted from 1.
    if (f.type == bridge::FieldType::Macros) {
      for (int m = 1; m <= bridge::kMacroCount; ++m)
        out += std::get<std::string>(bridge::GetField(image, f, m)) + '\x01';
      continue;
    }
    bridge::FieldValue v = bridge::GetField(image, f);
    // A double goes in as its raw bytes, so a value the text had rounded even slightly would
    // differ. Comparing bits also works for a pattern that happens to be no number at all.
    if (auto* b = std::get_if<bool>(&v)) out += *b ? "T" : "F";
    else if (auto* i = std::get_if<int64_t>(&v)) out += std::to_string(*i);
    else if (auto* d = std::get_if<double>(&v)) out.append(reinterpret_cast<const char*>(d), sizeof *d);
    else out += std::get<std::string>(v);
    // Without a separator 1 followed by 23 would look the same as 12 followed by 3.
    out += '\x01';
  }
  return out;
}

TEST(Records, ShowThenMakeGivesBackTheUsedFields) {
  for (RecordKind kind : {RecordKind::Door, RecordKind::Config}) {
    std::string bytes = Pattern(bridge::RecordSize(kind), 3);
    // The other seed makes the second record unlike the first, so records swapped or repeated on
    // the way would show.
    if (kind == RecordKind::Door) bytes += Pattern(bridge::RecordSize(kind), 11);  // two records
    std::string text = bridge::ShowRecords(kind, bytes, "FILE");
    std::vector<std::string> made = bridge::RecordsFromToml(kind, text, "show.toml");
    size_t size = bridge::RecordSize(kind);
    ASSERT_EQ(made.size(), bytes.size() / size) << text;
    for (size_t i = 0; i < made.size(); ++i)
      EXPECT_EQ(UsedBytes(kind, made[i]), UsedBytes(kind, bytes.substr(i * size, size)))
          << bridge::RecordKindName(kind) << " record " << i << "\n" << text;
    // The made record shows as the same text.
    std::string again;
    for (const std::string& r : made) again += r;
    // Text is compared here, not bytes, since the bytes outside the used fields need not survive
    // the trip through TOML.
    EXPECT_EQ(bridge::ShowRecords(kind, again, "FILE"), text);
  }
}

TEST(Records, ShowNamesFieldsAndDecodesTexts) {
  DoorInfoRecord r;
  std::string name = "J\x81rgen \"Q\"";
  // A text field is a length byte and then the characters. This name has 10, counting the space
  // and both quotes, so the first byte is 10 and the copy starts one further on.
  r.bytes[DoorInfoField::UserName] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), r.bytes + DoorInfoField::UserName + 1);
  SetI32(r.bytes, DoorInfoField::SecondsLeft, 3240);
  r.bytes[DoorInfoField::ChatAvailable] = 2;  // any value but 0 is on
  std::string text = bridge::ShowRecords(
      RecordKind::Door, std::string(reinterpret_cast<char*>(r.bytes), sizeof r.bytes), "KVDOOR.1");
  // Byte 0x81 is u with two dots in code page 437 and comes out as the UTF-8 pair C3 BC. The
  // quotes are escaped, as a TOML string needs.
  EXPECT_NE(text.find("[[door]]\nUserName = \"J\xC3\xBCrgen \\\"Q\\\"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nSecondsLeft = 3240\n"), std::string::npos);
  EXPECT_NE(text.find("\nChatAvailable = true\n"), std::string::npos);
  // The .0 keeps the value a float in TOML; a bare 0 would be an integer there.
  EXPECT_NE(text.find("\nUploadAmount = 0.0\n"), std::string::npos);
}

TEST(Records, AssignmentsChangeOnlyTheirFields) {
  // Starting from a pattern and not from zeros makes a stray clearing of neighbouring bytes
  // visible.
  std::string record = Pattern(NodeConfigRecord::kSize, 5);
  const std::string before = record;
  std::vector<bridge::Assignment> a = {
      bridge::ParseAssignment(RecordKind::Config, "PagerTones=off"),
      bridge::ParseAssignment(RecordKind::Config, "SysopMacros.20=@X0FBye"),
      bridge::ParseAssignment(RecordKind::Config, "LineParity=E"),
      bridge::ParseAssignment(RecordKind::Config, "FossilRequired=-1"),
  };
  bridge::Apply(&record, a);
  // Holds the bytes that differ, so one rewritten with its old value is not listed. That is why
  // the check below asks whether each changed byte is allowed, not whether each allowed byte
  // changed.
  std::vector<size_t> changed;
  for (size_t i = 0; i < record.size(); ++i)
    if (record[i] != before[i]) changed.push_back(i);
  // PagerTones, LineParity, FossilRequired's bytes, macro 20's length and text.
  std::vector<size_t> allowed = {NodeConfigField::PagerTones, NodeConfigField::LineParity};
  for (size_t i = 0; i < 4; ++i) allowed.push_back(NodeConfigField::FossilRequired + i);
  // Macro 20 starts at byte 3567: its length byte and the seven characters of @X0FBye make eight
  // bytes. The rest of its room is not in the list, so Apply must leave the old bytes after a
  // shorter text.
  for (size_t i = 0; i <= 7; ++i) allowed.push_back(3567 + i);
  for (size_t i : changed)
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), i), allowed.end()) << "byte " << i << " changed";
  NodeConfigRecord c;
  // The accessors of the record's own header read the result back, so the bridge's field table has
  // to agree with them on offsets and encodings. The copy relies on record still having its full
  // size.
  std::copy(record.begin(), record.end(), c.bytes);
  EXPECT_EQ(SysopMacro(c, 20).View(), "@X0FBye");
  EXPECT_EQ(ConfigByte(c, NodeConfigField::PagerTones), 0);
  EXPECT_EQ(FossilRequired(c), -1);
}

struct BadCase {
  // Becomes the end of the test's name, so it has to be unique among the cases and made of
  // letters, digits and underscores.
  const char* name;
  RecordKind kind;
  std::string assignment, message;
};

class BadAssignment : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadAssignment, NamesTheField) {
  std::string record(bridge::RecordSize(GetParam().kind), '\0');
  try {
    // Parsing and applying share one try block, so a case passes whichever of the two refuses the
    // value.
    bridge::Apply(&record, {bridge::ParseAssignment(GetParam().kind, GetParam().assignment)});
    ADD_FAILURE() << "accepted";
  } catch (const bridge::SetupError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// The numbers sit one past their limits: 256 for a byte, 2147483648 for a signed 32-bit field, 21
// for a macro. ANSI is four characters for a room of three, and is refused rather than cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadAssignment,
    ::testing::Values(
        BadCase{"no_such_field", RecordKind::Door, "UserNam=x", "UserNam: no such field of a door record"},
        BadCase{"field_of_the_other_record", RecordKind::Door, "PagerTones=1",
                "PagerTones: no such field of a door record"},
        BadCase{"text_too_long", RecordKind::Door, "Graphics=ANSI", "Graphics: longer than its room of 3"},
        BadCase{"not_cp437", RecordKind::Door, "UserName=\xE4\xB8\xAD",
                "UserName: holds a character that code page 437 does not have"},
        BadCase{"u8_out_of_range", RecordKind::Door, "SecurityLevel=256",
                "SecurityLevel: out of range 0 to 255"},
        BadCase{"i32_out_of_range", RecordKind::Door, "SecondsLeft=2147483648",
                "SecondsLeft: out of range -2147483648 to 2147483647"},
        BadCase{"not_a_number", RecordKind::Door, "SecondsLeft=lots", "SecondsLeft: not a number: \"lots\""},
        BadCase{"macro_21", RecordKind::Config, "SysopMacros.21=x",
                "SysopMacros.21: no such field of a config record (a macro is SysopMacros.1 to SysopMacros.20)"},
        BadCase{"macro_without_number", RecordKind::Config, "SysopMacros=x",
                "SysopMacros: give the macro's number, as SysopMacros.1 to SysopMacros.20"},
        BadCase{"parity_two_letters", RecordKind::Config, "LineParity=NO", "LineParity: expected one character"},
        BadCase{"no_equals", RecordKind::Door, "UserName", "\"UserName\": expected FIELD=VALUE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Records, TomlErrorsNameTheLine) {
  // Accepted text gives a string no message equals, so a missing error shows up as an ordinary
  // mismatch.
  auto error = [](const std::string& text) {
    try {
      bridge::RecordsFromToml(RecordKind::Door, text, "in.toml");
    } catch (const bridge::SetupError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(error("[[door]]\nUserName = \"x\"\nColour = 3\n"), "in.toml:3: unknown field \"Colour\" of a door record");
  EXPECT_EQ(error("[[door]]\n\nSecurityLevel = 300\n"), "in.toml:3: SecurityLevel: out of range 0 to 255");
  EXPECT_EQ(error("SecondsLeft = \"x\"\n"), "in.toml:1: SecondsLeft: expected a whole number");
  // Fields at the top level make one record.
  auto made = bridge::RecordsFromToml(RecordKind::Door, "UserName = \"Jo\"\nSecondsLeft = 60\n", "in.toml");
  ASSERT_EQ(made.size(), 1u);
  DoorInfoRecord r;
  std::copy(made[0].begin(), made[0].end(), r.bytes);
  EXPECT_EQ(UserName(r).View(), "Jo");
  EXPECT_EQ(SecondsLeft(r), 60);
}

TEST(Records, KindOfAFile) {
  // A telling file name decides by itself, even at size 0. Other names go by size: 2906 bytes are
  // two door records of 1453, 10000 are taken as a config record, and 100 fit neither.
  EXPECT_EQ(bridge::RecordKindOfFile("/x/KVDOOR.3", 0), RecordKind::Door);
  EXPECT_EQ(bridge::RecordKindOfFile("config.12", 0), RecordKind::Config);
  EXPECT_EQ(bridge::RecordKindOfFile("a.bin", 1453 * 2), RecordKind::Door);
  EXPECT_EQ(bridge::RecordKindOfFile("a.bin", 10000), RecordKind::Config);
  EXPECT_EQ(bridge::RecordKindOfFile("a.bin", 100), std::nullopt);
}

TEST(Launch, TheCallersLinkFromTheDropFileOrTheSysop) {
  bridge::DropInfo drop;
  bridge::SysopSettings settings;
  bridge::LaunchOptions options;
  drop.line = bridge::CallerLine::Local;
  // A local caller has no line, so there is no link at all, which is different from a link to
  // standard input and output.
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), std::nullopt);
  drop.line = bridge::CallerLine::Socket;
  drop.handle = 9;
  // A socket and standard input and output: the caller's terminal is asked.
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "fd:9,telnet=passive,detect");
  drop.line = bridge::CallerLine::Serial;
  // The handle is still 9, but a serial line gets neither telnet nor the question to the terminal.
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "fd:9");
  drop.line = bridge::CallerLine::ComPort;
  // A COM port number is no descriptor, so the handle left over from above is ignored and the link
  // is standard input and output.
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "stdio,detect");
  settings.link = "serial:/dev/ttyS1";
  // The sysop's link replaces the one from the drop file, and the options' link further down
  // replaces both.
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "serial:/dev/ttyS1");
  options.link = "tcp:127.0.0.1:2001";
  options.utf8 = true;
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "tcp:127.0.0.1:2001,utf8,home,del=bs");
  // Cleared so that caller alone decides. With cp437 the terminal is known, so nothing is asked
  // and nothing added.
  options.utf8 = false;
  options.caller = "cp437";
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "tcp:127.0.0.1:2001");
  // Only options and settings start afresh; drop still says ComPort, which is where stdio comes
  // from.
  options = {};
  settings = {};
  settings.program = "uart";
  settings.uart_base = 0x2F8;
  settings.uart_irq = 3;
  // The uart program adds its base and interrupt after the terminal's options, the base padded to
  // four hex digits: 0x2F8 becomes 0x02F8.
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "stdio,detect,base=0x02F8,irq=3");
  settings.caller = "utf8";
  EXPECT_EQ(bridge::ChooseLink(options, drop, settings), "stdio,utf8,home,del=bs,base=0x02F8,irq=3");
}

TEST(Launch, TheCallersTerminalOptions) {
  struct Case {
    const char* link;
    const char* caller;
    // Says what the link's text cannot: fd:5 looks the same for a socket and a serial line, but
    // only the first gets detect.
    bool serial_line;
    const char* with;
  } cases[] = {
      {"stdio", "auto", false, "stdio,detect"},
      {"fd:3", "auto", false, "fd:3,detect"},
      {"fd:5", "auto", true, "fd:5"},  // a serial line's descriptor from the drop file
      {"tcp:127.0.0.1:4000", "auto", false, "tcp:127.0.0.1:4000,detect"},
      {"tcp-listen:2323,telnet", "auto", false, "tcp-listen:2323,telnet,detect"},
      {"serial:/dev/ttyS0", "auto", false, "serial:/dev/ttyS0"},
      {"pty:/tmp/com1", "auto", false, "pty:/tmp/com1"},
      {"script:caller.txt", "auto", false, "script:caller.txt"},
      {"pty:/tmp/com1,telnet", "auto", false, "pty:/tmp/com1,telnet,detect"},
      {"fd:3,utf8", "auto", false, "fd:3,utf8"},        // the sysop's link says it already
      {"fd:3,detect", "auto", false, "fd:3,detect"},
      {"stdio", "cp437", false, "stdio"},
      {"stdio", "utf8", false, "stdio,utf8,home,del=bs"},
      {"serial:/dev/ttyS0", "utf8", false, "serial:/dev/ttyS0,utf8,home,del=bs"},
      {"fd:3,home,utf8", "utf8", false, "fd:3,home,utf8,del=bs"},
      {"fd:3,telnet=passive,del=bs", "utf8", false, "fd:3,telnet=passive,del=bs,utf8,home"},
  };
  // With auto, detect is added unless the line is a serial one, a script or a pty without telnet,
  // or the link already says utf8 or detect. With utf8, only the missing ones of utf8, home and
  // del=bs are added, in that order, so fd:3,home,utf8 gains just del=bs.
  for (const Case& c : cases)
    EXPECT_EQ(bridge::WithCallerOptions(c.link, c.caller, c.serial_line), c.with)
        << c.link << " " << c.caller;
}

TEST(Launch, TheNode) {
  bridge::DropInfo drop;
  bridge::LaunchOptions options;
  drop.file = "door32.sys";
  drop.node_line = 11;
  // The drop file has a line for the node but no usable number on it, so the choice fails instead
  // of falling back to a node.
  EXPECT_THROW(bridge::ChooseNode(options, drop), bridge::SetupError);
  drop.node = 4;
  EXPECT_EQ(bridge::ChooseNode(options, drop), 4);
  options.node = 9;
  EXPECT_EQ(bridge::ChooseNode(options, drop), 9);
  options.node = 256;
  // 256 is one past the last node. The drop file's 4 would do, but a bad option is an error and
  // not passed over.
  EXPECT_THROW(bridge::ChooseNode(options, drop), bridge::SetupError);
  options.node.reset();
  drop.node.reset();
  drop.kind = bridge::DropKind::DorInfoDef;
  // Node and option are unset again, as at the first throw; the kind alone turns the error into
  // node 1.
  EXPECT_EQ(bridge::ChooseNode(options, drop), 1);
}

}  // namespace
