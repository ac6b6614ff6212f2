#include <gtest/gtest.h>

#include <string>

#include "bridge/records_text.h"
#include "bridge/setup_error.h"
#include "bridge/sysop_config.h"
#include "bridge/toml_limits.h"

namespace {

using bridge::kTomlDepthLimit;

std::string Repeat(const std::string& part, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += part;
  return out;
}

std::string ErrorOf(const std::string& text) {
  try {
    bridge::CheckTomlLimits(text, "t.toml");
  } catch (const bridge::SetupError& e) {
    return e.what();
  }
  return "";
}

const std::string kTooDeep = ": nested more than 100 levels deep (table names, dotted keys, arrays and inline tables)";

// The shapes that nest: each at the limit passes, one level more is refused
// on the line where it goes too deep.
struct DepthCase {
  const char* name;
  std::string at_limit, beyond;
  int line;
};

class TomlDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(TomlDepth, AtTheLimitTakenBeyondRefused) {
  EXPECT_EQ(ErrorOf(GetParam().at_limit), "");
  EXPECT_EQ(ErrorOf(GetParam().beyond), "t.toml:" + std::to_string(GetParam().line) + kTooDeep);
}

const size_t n = kTomlDepthLimit;
INSTANTIATE_TEST_SUITE_P(
    Shapes, TomlDepth,
    testing::Values(
        // a.a.a = 1: one level a part, the value one more.
        DepthCase{"dotted_key", Repeat("a.", n - 1) + "a = 1\n", "x = 1\n" + Repeat("a.", n) + "a = 1\n", 2},
        DepthCase{"quoted_parts", Repeat("\"a\".", n - 1) + "'a' = 1", Repeat("\"a\".", n) + "'a' = 1", 1},
        DepthCase{"arrays", "x = " + Repeat("[", n - 1) + Repeat("]", n - 1),
                  "x = " + Repeat("[", n) + Repeat("]", n), 1},
        DepthCase{"arrays_over_lines", "x = [\n" + Repeat("[\n", n - 2) + Repeat("]\n", n - 1),
                  "x = [\n" + Repeat("[\n", n - 1) + Repeat("]\n", n), static_cast<int>(n)},
        DepthCase{"inline_tables", "x = " + Repeat("{a = ", (n - 1) / 2) + "1" + Repeat("}", (n - 1) / 2),
                  "x = " + Repeat("{a = ", n / 2) + "1" + Repeat("}", n / 2), 1},
        DepthCase{"dotted_keys_in_inline_tables",
                  "x = " + Repeat("{a.a = ", (n - 1) / 3) + "1" + Repeat("}", (n - 1) / 3),
                  "x = " + Repeat("{a.a = ", n / 3 + 1) + "1" + Repeat("}", n / 3 + 1), 1},
        // A header's parts count for every key under it.
        DepthCase{"table_header", "[" + Repeat("a.", n - 3) + "a]\nb = 1\n",
                  "[" + Repeat("a.", n - 3) + "a]\nb.c = 1\n", 2},
        DepthCase{"array_of_tables", "[[" + Repeat("a.", n - 4) + "a]]\nb = 1\n",
                  "[[" + Repeat("a.", n - 2) + "a]]\nb = 1\n", 1},
        // After a closed array or table, and after a comma, the level is the
        // one before it again.
        DepthCase{"levels_come_back",
                  Repeat("x" + std::to_string(1) + " = " + Repeat("[", n - 1) + Repeat("]", n - 1) + "\n", 3) +
                      "y = [" + Repeat("[" + Repeat("[", n - 3) + Repeat("]", n - 3) + "], ", 3) + "]\n",
                  "y = [" + Repeat("[" + Repeat("[", n - 3) + Repeat("]", n - 3) + "], ", 3) + "[" +
                      Repeat("[", n - 2) + "\n",
                  1}),
    [](const testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

// Dots and brackets in strings, comments and numbers are no nesting; a
// string's end is where the TOML library sees it, so nothing hides behind it.
TEST(TomlLimits, StringsCommentsAndNumbersDoNotNest) {
  const std::string dots = Repeat("a.[{", 300);
  EXPECT_EQ(ErrorOf("x = \"" + dots + "\"\n"), "");
  EXPECT_EQ(ErrorOf("x = '" + dots + "'\n"), "");
  EXPECT_EQ(ErrorOf("x = \"\\\"" + dots + "\"\n"), "");
  EXPECT_EQ(ErrorOf("x = \"\"\"\n" + dots + "\n\"\"\"\n"), "");
  EXPECT_EQ(ErrorOf("x = '''" + dots + "'''\n"), "");
  EXPECT_EQ(ErrorOf("# " + dots + "\nx = 1\n"), "");
  EXPECT_EQ(ErrorOf("x = [" + Repeat("1.5, ", 300) + "]\n"), "");
  EXPECT_EQ(ErrorOf("\"" + dots + "\" = 1\n"), "");
  // A multi-line string may end in up to two quotes of its own.
  const std::string deep = Repeat("[", n + 1);
  EXPECT_EQ(ErrorOf("x = \"\"\"a\"\"\"\"\"\ny = " + deep), "t.toml:2" + kTooDeep);
  EXPECT_EQ(ErrorOf("x = '''a'''''\ny = " + deep), "t.toml:2" + kTooDeep);
  EXPECT_EQ(ErrorOf("x = \"a\\\\\" \ny = " + deep), "t.toml:2" + kTooDeep);
  EXPECT_EQ(ErrorOf("x = \"\"\"a\\\n\"\"\" \ny = " + deep), "t.toml:3" + kTooDeep);
}

TEST(TomlLimits, SizeLimit) {
  const std::string big = "x = \"" + std::string(bridge::kTomlSizeLimit, 'a') + "\"\n";
  EXPECT_EQ(ErrorOf(big), "t.toml: larger than 1048576 bytes");
  EXPECT_EQ(ErrorOf(big.substr(big.size() - bridge::kTomlSizeLimit)), "");
}

// The 70 KB files that overflowed the stack inside the TOML library: refused
// by the configuration and by the records tool's reader, as one line.
TEST(TomlLimits, DeepFilesAreRefusedBeforeTheLibrary) {
  const size_t levels = 35000;
  for (const std::string& text :
       {Repeat("a.", levels) + "a = 1\n", "x = " + Repeat("[", levels) + Repeat("]", levels) + "\n",
        "x = " + Repeat("{a=", levels) + "1" + Repeat("}", levels) + "\n"}) {
    EXPECT_THROW(bridge::ParseSysopSettings(text, "vantorel.toml", 1), bridge::SetupError);
    EXPECT_THROW(bridge::RecordsFromToml(bridge::RecordKind::Door, text, "door.toml"), bridge::SetupError);
  }
}

}  // namespace
