/*
 * Maps PC text cells of two bytes, character then attribute, to terminal looks, sizes and text. A
 * Palette chosen first is handed to LookOf, ColoursOf, PalettePairs and LastScreenText, and pair
 * numbers agree between them because both users of pairs go through PairNumber. The layout from
 * LayoutFor goes into FollowCursor, and layout and origin together into SizeNotice. Only
 * FrameCache keeps state between calls; the other functions work from their arguments alone.
 */
#include "platform/host/view/view_draw.h"

#include <algorithm>
#include <cstring>

#include "platform/host/text/cp437.h"

namespace host {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the terminal's (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kLightGrey = 7;

// Pair 0 is the terminal's default pair, which the view sets to light grey on
// black, the PC's usual attribute 07h. The pair number that 07h would get by
// counting is given to black on black instead.
int PairNumber(int foreground, int background, int backgrounds) {
  // With 8 backgrounds, 07h would count to 7 * 8 + 0 = 56; it gets 0, and black on black gets 56.
  // Swapping the two keeps the numbering one to one, so no two colour combinations share a pair.
  int number = foreground * backgrounds + background;
  int grey_on_black = kLightGrey * backgrounds;
  if (number == 0) return grey_on_black;
  if (number == grey_on_black) return 0;
  return number;
}

// A cell that shows nothing: a blank glyph on black.
bool BlankCell(uint8_t ch, uint8_t attribute) {
  // The foreground is not tested, since a blank glyph shows none of it.
  return (ch == ' ' || ch == 0 || ch == 0xFF) && (attribute & 0x70) == 0;
}

}  // namespace

// Bit 3 passes through unchanged: PC colour 9 becomes 4 + 8 = 12.
int TerminalColourOf(int pc_colour) { return kTerminalColour[pc_colour & 7] + (pc_colour & 8); }

Palette ChoosePalette(const TerminalColours& terminal) {
  Palette p;
  // 64 pairs are 8 foregrounds by 8 backgrounds; with fewer, some attributes would have no pair,
  // so colour is given up altogether.
  if (!terminal.has_colours || terminal.colours < 8 || terminal.pairs < 64) {
    p.blink = terminal.blink ? Palette::kBlinkAttribute : Palette::kBlinkNotShown;
    return p;
  }
  p.colour = true;
  bool sixteen = terminal.colours >= 16;
  p.bright_colours = sixteen && terminal.pairs >= 16 * 8;
  if (terminal.blink) {
    p.blink = Palette::kBlinkAttribute;
  } else if (sixteen && terminal.pairs >= 16 * 16) {
    // The 256 pairs needed here also satisfy the 128 tested above, so 16 backgrounds come only
    // with bright foregrounds.
    p.blink = Palette::kBlinkBrightBackground;
    p.backgrounds = 16;
  }
  return p;
}

CellLook LookOf(uint8_t attribute, const Palette& palette) {
  CellLook look;
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  bool blink = (attribute & 0x80) != 0;
  if (blink && palette.blink == Palette::kBlinkAttribute) look.blink = true;
  if (!palette.colour) {
    look.bold = (foreground & 8) != 0;
    // Without pairs, every background but black looks the same: 1Fh and 7Fh both become bold and
    // reversed.
    look.reverse = background != 0;
    return look;
  }
  if (!palette.bright_colours) {
    look.bold = (foreground & 8) != 0;
    // Bold now carries the brightness, and the pair number stays below 64. 1Eh gives 6 * 8 + 1 =
    // 49 with bold; with bright colours it gives 14 * 8 + 1 = 113 without.
    foreground &= 7;
  }
  if (blink && palette.blink == Palette::kBlinkBrightBackground) background |= 8;
  look.pair = PairNumber(foreground, background, palette.backgrounds);
  return look;
}

CellColours ColoursOf(uint8_t attribute, const Palette& palette) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  // These reductions must stay in step with LookOf, or the text left at the end would differ in
  // colour from the drawn screen.
  if (!palette.bright_colours) foreground &= 7;
  if ((attribute & 0x80) && palette.blink == Palette::kBlinkBrightBackground) background |= 8;
  return {TerminalColourOf(foreground), TerminalColourOf(background)};
}

std::string LastScreenText(const pc::ScreenState& screen, const Palette& palette,
                           const TerminalLooks& looks, int columns) {
  std::string text;
  if (screen.cells == nullptr || screen.rows <= 0) return text;
  // More than 80 columns would read on into the next row's cells.
  columns = std::clamp(columns, 0, kScreenColumns);
  auto cell = [&](int row, int col) { return screen.cells + (row * kScreenColumns + col) * 2; };
  // The cells of a row up to its last one that shows something.
  auto shown = [&](int row) {
    int end = columns;
    while (end > 0 && BlankCell(cell(row, end - 1)[0], cell(row, end - 1)[1])) --end;
    return end;
  };
  // Blank rows are trimmed only at the top and bottom; those in between stay as empty lines. On a
  // blank screen first reaches screen.rows, past last, and the loop below does nothing.
  int first = 0, last = screen.rows - 1;
  while (first < screen.rows && shown(first) == 0) ++first;
  while (last >= first && shown(last) == 0) --last;
  for (int row = first; row <= last; ++row) {
    const int end = shown(row);
    bool have_look = false;
    CellLook look_now;
    CellColours colours_now;
    for (int col = 0; col < end; ++col) {
      const uint8_t ch = cell(row, col)[0], attribute = cell(row, col)[1];
      const CellLook look = LookOf(attribute, palette);
      const CellColours colours = ColoursOf(attribute, palette);
      // Without colour the numbers are not compared, so neighbours such as 07h and 02h share one
      // look and need no new sequences.
      const bool same = have_look && look == look_now &&
                        (!palette.colour || (colours.foreground == colours_now.foreground &&
                                             colours.background == colours_now.background));
      if (!same) {
        // The strings below only switch things on, so the old look is cleared first; a reset after
        // the colours would undo them.
        text += looks.reset;
        if (look.bold) text += looks.bold;
        if (look.blink) text += looks.blink;
        if (look.reverse) text += looks.reverse;
        if (palette.colour) {
          if (looks.foreground) text += looks.foreground(colours.foreground);
          if (looks.background) text += looks.background(colours.background);
        }
        have_look = true;
        look_now = look;
        colours_now = colours;
      }
      AppendUtf8(text, Cp437ToUnicode(ch));
    }
    // Resetting before the line end keeps a background colour from running into the next line. A
    // row without cells set no look and needs no reset.
    if (have_look) text += looks.reset;
    text += "\r\n";
  }
  return text;
}

std::vector<PairColours> PalettePairs(const Palette& palette) {
  std::vector<PairColours> pairs;
  if (!palette.colour) return pairs;
  int foregrounds = palette.bright_colours ? 16 : 8;
  for (int f = 0; f < foregrounds; ++f) {
    for (int b = 0; b < palette.backgrounds; ++b) {
      int pair = PairNumber(f, b, palette.backgrounds);
      // Black on black is still listed, under the number 07h gave up. Eight by eight colours give
      // 63 entries.
      if (pair != 0) pairs.push_back({pair, TerminalColourOf(f), TerminalColourOf(b)});
    }
  }
  return pairs;
}

int CursorVisibility(const pc::ScreenState& screen) {
  if (!screen.cursor_shown) return 0;
  int start = screen.cursor_start & 0x1F;
  int end = screen.cursor_end & 0x1F;
  // A start below the end wraps round the cell: more of a block than a line.
  if (start > end) return 2;
  // Both scan lines count: 6 to 7 is two lines, an underline; 0 to 7 is eight, a block.
  return end - start + 1 >= 4 ? 2 : 1;
}

ViewLayout LayoutFor(int terminal_columns, int terminal_rows, int screen_rows) {
  ViewLayout layout;
  terminal_columns = std::max(terminal_columns, 0);
  terminal_rows = std::max(terminal_rows, 0);
  screen_rows = std::max(screen_rows, 0);
  layout.columns = std::min(kScreenColumns, terminal_columns);
  layout.rows = std::min(screen_rows, terminal_rows);
  if (terminal_columns >= kScreenColumns && terminal_rows >= screen_rows) return layout;
  layout.clipped = true;
  if (terminal_rows >= 2) {
    layout.notice = true;
    // The note takes one line: a terminal of 24 rows shows 23 of a 25-row screen. One that is only
    // too narrow, say 60 by 30, still shows all 25.
    layout.rows = std::min(screen_rows, terminal_rows - 1);
  }
  return layout;
}

namespace {

// One axis: the first of `shown` cells out of `total`, holding `at`.
int Follow(int first, int shown, int total, int at) {
  if (shown <= 0 || shown >= total) return 0;
  at = std::clamp(at, 0, total - 1);
  // The start of a line (or the top of the screen) whenever the cursor fits
  // with it: what was typed before the cursor stays in sight.
  if (at < shown) return 0;
  if (at < first) first = at;
  // With 23 of 25 rows shown from 0, a cursor on row 24 moves the first row to 24 - 23 + 1 = 2.
  if (at >= first + shown) first = at - shown + 1;
  // The earlier origin may date from another size, so it can lie past the present limit.
  return std::clamp(first, 0, total - shown);
}

}  // namespace

ViewOrigin FollowCursor(const ViewOrigin& before, const ViewLayout& layout, int screen_rows,
                        int cursor_row, int cursor_col) {
  return {Follow(before.row, layout.rows, screen_rows, cursor_row),
          Follow(before.col, layout.columns, kScreenColumns, cursor_col)};
}

std::string SizeNotice(const ViewLayout& layout, const ViewOrigin& origin, int terminal_columns,
                       int terminal_rows, int screen_rows) {
  if (!layout.notice) return std::string();
  auto range = [](int first, int count) {
    return count <= 0 ? std::string("none")
                      : std::to_string(first + 1) + "-" + std::to_string(first + count);
  };
  std::string head;
  // When LayoutFor sets notice, rows or columns are missing, so at least one of these parts is
  // written.
  if (layout.rows < screen_rows)
    head = "Rows " + range(origin.row, layout.rows) + " of " + std::to_string(screen_rows);
  if (layout.columns < kScreenColumns) {
    head += head.empty() ? "Columns " : ", columns ";
    head += range(origin.col, layout.columns) + " of " + std::to_string(kScreenColumns);
  }
  head += " shown";
  const std::string whole = head + ": the terminal, " + std::to_string(terminal_columns) + "x" +
                            std::to_string(terminal_rows) + ", is smaller than the screen";
  const size_t width = static_cast<size_t>(std::max(terminal_columns, 0));
  if (whole.size() <= width) return whole;
  // If the reason does not fit, it is dropped whole before the ranges themselves are cut.
  return head.substr(0, std::min(head.size(), width));
}

void FrameCache::TakeChanged(const pc::ScreenState& now, std::vector<int>* cells) {
  cells->clear();
  const size_t bytes = static_cast<size_t>(now.rows) * kScreenColumns * 2;
  const int count = now.rows * kScreenColumns;
  // Invalidate() sets rows_ to 0, which matches no screen that has rows, so every cell is listed.
  if (rows_ != now.rows || cells_.size() != bytes) {
    for (int i = 0; i < count; ++i) cells->push_back(i);
  } else {
    for (int i = 0; i < count; ++i) {
      // Character and attribute are compared together, so a change of colour alone also counts.
      if (std::memcmp(&cells_[i * 2], now.cells + i * 2, 2) != 0) cells->push_back(i);
    }
  }
  // The frame is copied, so later changes to the caller's buffer still show up as differences.
  // Listed cells now count as drawn: a caller that does not draw them must call Invalidate().
  cells_.assign(now.cells, now.cells + bytes);
  rows_ = now.rows;
}

}  // namespace host
