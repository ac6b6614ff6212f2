// Texts from a door reach the sysop's terminal without a control byte: C0,
// DEL, C1 (also as UTF-8), bidirectional overrides and malformed UTF-8 are
// '?', printable text of any script stays, and a long text is cut.
#include <gtest/gtest.h>

#include "console/door_text.h"

namespace {

using vconsole::PrintableText;

TEST(DoorText, NoControlReachesTheTerminal) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Node 1", "Node 1"},
      {"N\xC3\xB6" "de \xE2\x96\x88", "N\xC3\xB6" "de \xE2\x96\x88"},  // o-umlaut, a full block
      {"\x1B]0;pwned\x07", "?]0;pwned?"},                              // OSC, the window title
      {"\x1B[2J\x1B[31mred", "?[2J?[31mred"},
      {"a\x7F" "b\r\nc\t", "a?b??c?"},
      {"\xC2\x9B" "31m", "?31m"},         // CSI as a C1 control in UTF-8
      {"\x9B" "31m\x9D", "?31m?"},        // raw C1 bytes
      {"\xE2\x80\xAE" "evil", "?evil"},   // right-to-left override
      {"\xE2\x81\xA6x\xE2\x81\xA9", "?x?"},  // isolates
      {"\xC0\xAF\xED\xA0\x80", "?????"},  // overlong and a surrogate, a byte each
      {"\xE2\x96", "??"},                 // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.in, 40), c.out) << c.in;
}

TEST(DoorText, ALongTextIsCutByCharacters) {
  EXPECT_EQ(PrintableText("abcdef", 4), "abcd...");
  EXPECT_EQ(PrintableText("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6...");
  EXPECT_EQ(PrintableText("abcd", 4), "abcd");
}

}  // namespace
