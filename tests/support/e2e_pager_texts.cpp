/*
 * Rebuilds, piece by piece, the bytes a caller should receive while the pager runs. The texts
 * carry colour codes, which CallerStream turns into escape sequences as each piece is added. That
 * stream remembers the last background colour, so the pieces must be added in sending order to
 * give the right bytes.
 */
#include "tests/support/e2e_pager_texts.h"

namespace e2e {

namespace {

std::string Dashes(int n) { return std::string(n, '-'); }
std::string Blanks(int n) { return std::string(n, ' '); }

// The cursor positions used below depend on these widths. In row 4 the reason field starts at
// column 14; in row 8 the time has 11 blanks from column 17 and the 34 colons fill columns 40 to
// 73.
const FrameRow kRows[9] = {
    {"@CLS@@X01." + Dashes(76) + ".@X07", ""},
    // The title: the product, its version and the makers' notice.
    {"@X01| @X0B:::::  @X0FVantorel @X09[@X03v1.3@X01]@X07 (c) Copyright @X03The Vantorel "
     "Developers@X07       ",
     "  @X0B::::: @X01|@X07"},
    {"@X01|----@X03-@X01--@X03-@X01-@X03---@X07-@X03--@X07-@X03-@X07------------@X03-@X07-@X03--"
     "@X07-@X03---@X01-",
     "@X03-@X01--@X03-@X01--- -- -  -   -    -   -  - -- ---|@X07"},
    {"@X01| @X10[@X13Reason:@X10]@X07 @X10[@X17    @X10" + Blanks(58) + "]", "@X01 |@X07"},
    {"@X01|--- -- -  -   -    -   -  - -- ---@X03-@X01--@X03-@X01-@X03---@X07-@X03--@X07-@X03-"
     "@X07------------",
     "@X03-@X07-@X03--@X07-@X03---@X01-@X03-@X01--@X03-@X01----|@X07"},
    // The credit line.
    {"@X01| @X0B::::: @X01[@X07       Sysop pager door, written by the @X0FVantorel Team@X07"
     "       @X01] @X0B::::: @X01|",
     ""},
    {"`" + Dashes(76) + "'@X07", ""},
    {"@X01  | @X05Local Time: @X03" + Blanks(11) + "@X01| | @X05STATUS:@X01[@X03" +
         std::string(34, ':') + "@X01]",
     " |@X07"},
    {"@X01  `" + Dashes(24) + "' `" + Dashes(45) + "'@X07", ""},
};

}  // namespace

const FrameRow* PagerFrameRows() { return kRows; }

void StreamFrame(CallerStream& s, const std::string& time_text) {
  for (const FrameRow& row : kRows) {
    if (row.ending.empty()) {
      s.CodedLn(row.text);
    } else {
      s.Coded(row.text);
      s.CodedLn(row.ending);
    }
  }
  s.Goto(8, 17);
  s.CodedLn("@X03" + time_text);
}

void StreamWaiting(CallerStream& s) {
  s.Goto(8, 40);
  s.CodedLn(kWaitingText);
  s.AnsiLn("");
}

void StreamReasonPrompt(CallerStream& s) {
  s.Coded("@X17");
  s.Goto(4, 14);
}

void StreamTyped(CallerStream& s, const std::string& line, bool enter) {
  // The echo goes out character by character through Ansi, so a typed @ is not read as a colour
  // code and a backspace becomes its erase sequence.
  for (char c : line) s.Ansi(std::string(1, c));
  if (enter) s.AnsiLn("");
}

void StreamPagingStart(CallerStream& s) {
  s.Goto(8, 40);
  s.CodedLn(kColonsText);
  // The cursor returns to the first colon, so that the blocks overwrite the colons from the left.
  s.Goto(8, 40);
}

void StreamBlocks(CallerStream& s, int count) {
  // The colour code is repeated for each block, as every block is a separate piece of output.
  for (int i = 0; i < count; ++i) s.Coded("@X03\xDB");
}

void StreamUnavailable(CallerStream& s) {
  s.Goto(8, 40);
  s.CodedLn(kUnavailableText);
  s.AnsiLn("");
}

void StreamAborted(CallerStream& s) {
  s.Goto(8, 40);
  s.CodedLn(kAbortedText);
  s.AnsiLn("");
}

void StreamAskAgain(CallerStream& s) {
  s.Coded(kAskAgainText);
  s.Coded(kAskQuitText);
}

void StreamTimedOutPage(CallerStream& s, const std::string& time_text,
                        const std::string& reason) {
  StreamFrame(s, time_text);
  StreamWaiting(s);
  StreamReasonPrompt(s);
  StreamTyped(s, reason, true);
  StreamPagingStart(s);
  // 34 blocks fill the status field exactly, from column 40 to 73.
  StreamBlocks(s, 34);
  StreamUnavailable(s);
  StreamAskAgain(s);
}

}  // namespace e2e
