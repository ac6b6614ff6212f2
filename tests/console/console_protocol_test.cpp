// The local console's wire protocol, the splitting of the alert command into
// words, and who may attach.
#include <gtest/gtest.h>

#include <random>

#include "platform/host/console/command_words.h"
#include "platform/host/console/console_protocol.h"
#include "platform/host/console/peer_credentials.h"

namespace {

using namespace host::console;

// Eighty columns of two bytes make a row, the character first and its attribute after it, so cell
// c sits at bytes 2c and 2c + 1, and 25 rows take 4000 bytes.
std::vector<uint8_t> BlankCells(int rows) {
  std::vector<uint8_t> cells(static_cast<size_t>(rows) * 160);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  return cells;
}

// The same four frames go to a fresh reader in pieces of 1, 2 and 7 bytes and then in one piece,
// so the reader has to hold an unfinished frame until the rest of it comes.
TEST(FrameReader, FramesComeWholeHoweverTheBytesArrive) {
  std::string wire;
  // The literal is split because \x00 followed by 7 would be read as one hex escape, and the
  // length 4 keeps the zero byte from ending the string.
  AppendFrame(wire, kHello, std::string("\x01\x01\x00" "7", 4));
  AppendFrame(wire, kBell);
  AppendFrame(wire, kScreen, std::string(3000, 'x'));
  AppendFrame(wire, kKey, std::string("\x3B\x00", 2));
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, wire.size()}) {
    FrameReader reader;
    std::vector<Frame> frames;
    for (size_t pos = 0; pos < wire.size(); pos += chunk) {
      reader.Add(wire.data() + pos, std::min(chunk, wire.size() - pos));
      // One piece can complete several frames, so Next is called until it has none left.
      Frame f;
      while (reader.Next(&f)) frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 4u) << "chunk " << chunk;
    EXPECT_EQ(frames[0].type, kHello);
    EXPECT_EQ(frames[0].payload, std::string("\x01\x01\x00" "7", 4));
    EXPECT_EQ(frames[1].type, kBell);
    EXPECT_TRUE(frames[1].payload.empty());
    EXPECT_EQ(frames[2].payload, std::string(3000, 'x'));
    EXPECT_EQ(frames[3].type, kKey);
  }
}

TEST(ScreenPayload, CarriesExactlyTheChangesForEveryPattern) {
  // The fixed seed gives the same cells and values on each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (int rows : {25, 43, 50}) {
    for (int changes : {1, 2, 5, 80, 400, rows * 80}) {
      std::vector<uint8_t> before = BlankCells(rows);
      std::vector<uint8_t> now = before;
      for (int i = 0; i < changes; ++i) {
        // A cell may be drawn twice or be given the value it had, so `changes` is an upper bound
        // on the cells that differ.
        const size_t cell = random() % static_cast<size_t>(rows * 80);
        now[cell * 2] = static_cast<uint8_t>(random());
        now[cell * 2 + 1] = static_cast<uint8_t>(random());
      }
      int shown_rows = rows;
      std::vector<uint8_t> shown = before;
      const std::string payload = ScreenPayload(rows, before, now.data());
      // Equal screens give an empty payload, which ApplyScreen refuses for want of a row count, so
      // there is nothing to apply.
      if (now == before) {
        EXPECT_TRUE(payload.empty());
        continue;
      }
      ASSERT_TRUE(ApplyScreen(payload, &shown_rows, &shown));
      EXPECT_EQ(shown, now) << rows << " rows, " << changes << " changes";
      // Only changed cells and short gaps travel.
      EXPECT_LE(payload.size(), 1 + static_cast<size_t>(changes) * (4 + 2 * 4)) << changes;
    }
  }
}

TEST(ScreenPayload, AFirstFrameHoldsEveryCellAndAnUnchangedScreenNothing) {
  std::vector<uint8_t> now = BlankCells(25);
  now[0] = 'A';
  int rows = 0;
  std::vector<uint8_t> shown;
  // With no earlier screen nothing can be left out, and the receiver's rows and cells, 0 and empty
  // here, are set from the payload alone.
  const std::string full = ScreenPayload(25, {}, now.data());
  ASSERT_TRUE(ApplyScreen(full, &rows, &shown));
  EXPECT_EQ(rows, 25);
  EXPECT_EQ(shown, now);
  EXPECT_TRUE(ScreenPayload(25, now, now.data()).empty());
}

TEST(ScreenPayload, MalformedPayloadsAreRefused) {
  std::vector<uint8_t> cells = BlankCells(25);
  // A payload is the row count, then runs of a first cell, a cell count (two bytes each, low byte
  // first) and the cells. \xCF\x07 is cell 1999, the last of 25 rows, so a run of 2 from there
  // ends outside the screen. The run cut short promises 2 cells and brings the bytes of one.
  struct Case {
    const char* what;
    std::string payload;
  } cases[] = {
      {"no rows", ""},
      {"24 rows", std::string("\x18", 1)},
      {"a run past the end", std::string("\x19\xCF\x07\x02\x00" "abcd", 9)},
      {"a run cut short", std::string("\x19\x00\x00\x02\x00" "ab", 7)},
      {"half a run header", std::string("\x19\x00", 2)},
  };
  for (const Case& c : cases) {
    int rows = 25;
    std::vector<uint8_t> shown = cells;
    EXPECT_FALSE(ApplyScreen(c.payload, &rows, &shown)) << c.what;
  }
}

TEST(ActivityPayload, RoundTrips) {
  ActivityReport r;
  r.kind = 2;
  r.seconds_left = 3599;
  r.caller = "Jörg Caller";
  // The length 17 takes in the literal's closing zero byte, so a newline and a zero both have to
  // survive the trip.
  r.reason = std::string("it's \"$(x)\"\n;`y`", 17);
  ActivityReport back;
  ASSERT_TRUE(ReadActivity(ActivityPayload(r), &back));
  EXPECT_EQ(back.kind, 2);
  EXPECT_EQ(back.seconds_left, 3599);
  EXPECT_EQ(back.caller, r.caller);
  EXPECT_EQ(back.reason, r.reason);
  // The payload must be used up exactly: a byte left over is refused just as missing ones are.
  EXPECT_FALSE(ReadActivity(ActivityPayload(r) + "x", &back));
  EXPECT_FALSE(ReadActivity(ActivityPayload(r).substr(0, 6), &back));
}

TEST(ReadCursor, TakesAWholeFrameAndLeavesTheCursorAsItWasOnAShortOne) {
  CursorReport c;
  ASSERT_TRUE(ReadCursor(std::string("\x50\x19\x00\x0d\x0e", 5), &c));
  EXPECT_EQ(c.col, 80);
  EXPECT_EQ(c.row, 25);
  EXPECT_FALSE(c.shown);
  EXPECT_EQ(c.start, 13);
  EXPECT_EQ(c.end, 14);
  // Four of the five bytes, with values unlike those held, so a reader that stored fields before
  // it checked the length would show here.
  EXPECT_FALSE(ReadCursor(std::string("\x01\x02\x01\x06", 4), &c));
  EXPECT_EQ(c.col, 80);
  EXPECT_EQ(c.row, 25);
  EXPECT_FALSE(c.shown);
  ASSERT_TRUE(ReadCursor(std::string("\x01\x02\x02\x06\x07", 5), &c));
  EXPECT_TRUE(c.shown);  // any byte but 0
  EXPECT_EQ(c.row, 2);
}

TEST(CommandWords, SplitWithoutAShell) {
  // Quotes and backslashes group characters, while dollar signs, semicolons and stars stay plain
  // text. Adjoining pieces join into one word, as in premidpost, and an empty pair of quotes is a
  // word with nothing in it.
  struct Case {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"notify-send Page", {"notify-send", "Page"}},
      {"  a \t b  ", {"a", "b"}},
      {"'/opt/my tools/alert' x", {"/opt/my tools/alert", "x"}},
      {R"("say \"hi\" \\ now" 'a"b')", {R"(say "hi" \ now)", "a\"b"}},
      {R"(a\ b c\'d)", {"a b", "c'd"}},
      {"x $(rm -rf ~) `id` ; | > *", {"x", "$(rm", "-rf", "~)", "`id`", ";", "|", ">", "*"}},
      {"''", {""}},
      {"pre'mid'\"post\"", {"premidpost"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(SplitCommandWords(c.line, &words, &error)) << c.line << ": " << error;
    EXPECT_EQ(words, c.words) << c.line;
  }
  // An open quote, a backslash with nothing after it and a line without a word all fail, and must
  // leave an error text.
  for (const char* bad : {"'open", "\"open", "trailing\\", "", "   "}) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(SplitCommandWords(bad, &words, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(PeerCredentials, OnlyTheOwnerRootAndAnAllowedGroup) {
  // A peer is given as user, primary group and supplementary groups. Sharing the owner's group
  // 1000 counts for nothing while no group is allowed.
  const uid_t owner = 1000;
  struct Case {
    const char* what;
    Peer peer;
    std::optional<gid_t> group;
    bool allowed;
  } cases[] = {
      {"the owner", {1000, 1000, {}}, std::nullopt, true},
      {"root", {0, 0, {}}, std::nullopt, true},
      {"another user", {1001, 1001, {1001}}, std::nullopt, false},
      {"another user sharing the owner's group, none allowed", {1001, 1000, {1000}}, std::nullopt, false},
      {"a member of the allowed group by its primary group", {1001, 50, {}}, gid_t{50}, true},
      {"a member of the allowed group by a supplementary group", {1001, 1001, {1001, 50}}, gid_t{50}, true},
      {"not a member of the allowed group", {1001, 1001, {1001, 51}}, gid_t{50}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PeerAllowed(c.peer, owner, c.group), c.allowed) << c.what;
}

}  // namespace
