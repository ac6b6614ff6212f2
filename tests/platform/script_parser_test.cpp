// The script syntax shared by local keys and scripted callers.
#include <gtest/gtest.h>

#include "platform/host/link/script_parser.h"

namespace {

using host::ParseScript;
using host::ScriptItem;

// Items written compactly: "b13" a byte, "x59" an extended key, "w0.5" a
// wait, "h" a hang-up.
std::string Describe(const std::vector<ScriptItem>& items) {
  std::string out;
  for (const ScriptItem& item : items) {
    // The blank goes before each item but the first, so an empty script gives an empty string.
    if (!out.empty()) out += ' ';
    switch (item.kind) {
      case ScriptItem::Byte: out += "b" + std::to_string(item.value); break;
      case ScriptItem::ExtendedKey: out += "x" + std::to_string(item.value); break;
      case ScriptItem::Wait: {
        char text[32];
        // %g drops trailing zeros: 2 seconds become "w2" and .25 becomes "w0.25", whatever way the
        // script spelled them.
        std::snprintf(text, sizeof text, "w%g", item.seconds);
        out += text;
        break;
      }
      case ScriptItem::Hangup: out += "h"; break;
    }
  }
  return out;
}

// With local set the script is parsed as local keys, otherwise as a scripted caller; items is the
// expected result in the notation of Describe.
struct Case {
  const char* script;
  bool local;
  const char* items;
};

class ValidScripts : public ::testing::TestWithParam<Case> {};

TEST_P(ValidScripts, Parse) {
  std::vector<ScriptItem> items;
  std::string bad = "unchanged";
  // The filler in bad is printed if parsing fails without naming a token.
  ASSERT_TRUE(ParseScript(GetParam().script, GetParam().local, &items, &bad)) << bad;
  EXPECT_EQ(Describe(items), GetParam().items);
}

// Line ends in a script yield nothing, so "a\nb\r\n" is two bytes. A ">" outside a token is an
// ordinary byte, while "<" has to be written <lt>. Names match in either case, and byte numbers
// may have leading zeros: <007> is 7. Each group of function keys runs on from its first code, so
// <Shift-F1> is 84 and <Shift-F10> 93.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ValidScripts,
    ::testing::Values(
        Case{"ab", false, "b97 b98"}, Case{"a\nb\r\n", false, "b97 b98"},
        Case{"<lt>x>", false, "b60 b120 b62"},
        Case{"<Enter><Esc><BS><Tab><Ctrl-X>", false, "b13 b27 b8 b9 b24"},
        Case{"<0><255><007>", false, "b0 b255 b7"}, Case{"\xDB\x80", false, "b219 b128"},
        Case{"<wait:0.5><wait:2><wait:.25>", false, "w0.5 w2 w0.25"},
        Case{"x<hangup>", false, "b120 h"},
        Case{"<F1><F10><Shift-F1><Shift-F10><Ctrl-F1><Ctrl-F10><Alt-F1><Alt-F10>", true,
             "x59 x68 x84 x93 x94 x103 x104 x113"},
        Case{"<Alt-A><Alt-Z><Alt-Q><Alt-M><Alt-H><Alt-X><Alt-F>", true,
             "x30 x44 x16 x50 x35 x45 x33"},
        Case{"<Home><Up><PgUp><Left><Right><End><Down><PgDn><Ins><Del>", true,
             "x71 x72 x73 x75 x77 x79 x80 x81 x82 x83"},
        Case{"<scan:59><scan:0>", true, "x59 x0"}, Case{"<enter><f1>", true, "b13 x59"},
        Case{"", true, ""}));

// The expected token is the piece of script the parser hands back, angle brackets included as far
// as they were there.
struct BadCase {
  const char* script;
  bool local;
  const char* token;
};

class MalformedScripts : public ::testing::TestWithParam<BadCase> {};

// Only the result and the reported token count here; what a failed parse leaves in items is not
// checked.
TEST_P(MalformedScripts, NameTheToken) {
  std::vector<ScriptItem> items;
  std::string bad;
  EXPECT_FALSE(ParseScript(GetParam().script, GetParam().local, &items, &bad));
  EXPECT_EQ(bad, GetParam().token);
}

// A token breaks off at the end of the script, at a line end or at a second "<", and the report
// stops there too: "<Ent\ner>" names "<Ent" and "<a<Enter>" names "<a". Numbers above 255 are
// refused for bytes and scan codes alike. Unlike byte numbers, function keys take no leading zero,
// so <F01> is malformed.
INSTANTIATE_TEST_SUITE_P(
    Tokens, MalformedScripts,
    ::testing::Values(BadCase{"ab<Foo>c", true, "<Foo>"}, BadCase{"<>", true, "<>"},
                      BadCase{"<256>", true, "<256>"}, BadCase{"<-1>", true, "<-1>"},
                      BadCase{"<F11>", true, "<F11>"}, BadCase{"<F0>", true, "<F0>"},
                      BadCase{"<F01>", true, "<F01>"}, BadCase{"<Alt-1>", true, "<Alt-1>"},
                      BadCase{"<Shift-F11>", true, "<Shift-F11>"},
                      BadCase{"<wait:>", true, "<wait:>"}, BadCase{"<wait:x>", true, "<wait:x>"},
                      BadCase{"<wait:-1>", true, "<wait:-1>"},
                      BadCase{"<wait:1.2.3>", true, "<wait:1.2.3>"},
                      BadCase{"<scan:300>", true, "<scan:300>"},
                      BadCase{"abc<Enter", true, "<Enter"},
                      BadCase{"<Ent\ner>", true, "<Ent"}, BadCase{"<a<Enter>", true, "<a"},
                      // caller scripts have no local keys; key scripts no hang-up
                      BadCase{"<F1>", false, "<F1>"}, BadCase{"<PgUp>", false, "<PgUp>"},
                      BadCase{"<scan:59>", false, "<scan:59>"},
                      BadCase{"<Alt-H>", false, "<Alt-H>"},
                      BadCase{"<hangup>", true, "<hangup>"}));

}  // namespace
