// The decisions behind drawing the PC's text screen in a host terminal, kept
// free of the terminal library: how an attribute looks, which cells changed,
// what fits, the cursor's look, and how often to draw or ring the bell.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/video_bios.h"

namespace host {

constexpr int kScreenColumns = 80;

// What the host terminal can show.
struct TerminalColours {
  bool has_colours = false;  // the terminal has colours at all
  int colours = 0;           // how many
  int pairs = 0;             // how many foreground/background pairs
  bool blink = false;        // it can make text blink
};

// How attributes are drawn on a terminal, chosen once when the view opens.
// Bright foregrounds (bit 3) use the terminal's colours 8-15 where it has 16
// colours and the pairs for them, else bold. The blink bit (bit 7) blinks
// where the terminal can blink; where it cannot, it brightens the background
// if the terminal has the colours for that, else it is not shown.
struct Palette {
  enum Blink { kBlinkAttribute, kBlinkBrightBackground, kBlinkNotShown };
  bool colour = false;           // colour pairs in use (else bold/reverse only)
  bool bright_colours = false;   // foregrounds 8-15 as colours 8-15
  int backgrounds = 8;           // 8, or 16 with bright backgrounds
  Blink blink = kBlinkNotShown;
};
Palette ChoosePalette(const TerminalColours& terminal);

// The terminal's look of one PC attribute.
struct CellLook {
  int pair = 0;  // colour pair number
  bool bold = false, blink = false, reverse = false;
  bool operator==(const CellLook&) const = default;
};
CellLook LookOf(uint8_t attribute, const Palette& palette);

// The terminal's colour numbers of an attribute's foreground and background
// as the palette draws them (the colours of LookOf's pair).
struct CellColours {
  int foreground = 0, background = 0;
};
CellColours ColoursOf(uint8_t attribute, const Palette& palette);

// The terminal's colour numbers of the PC's colours 0-15 (the terminal
// orders red, green and blue the other way round).
int TerminalColourOf(int pc_colour);

// Every colour pair the palette uses except pair 0, which stays the
// terminal's default pair and must be set to light grey on black.
struct PairColours {
  int pair, foreground, background;  // terminal colour numbers
};
std::vector<PairColours> PalettePairs(const Palette& palette);

// How the hardware cursor shows: 0 hidden, 1 normal (an underline), 2 a
// block (the BIOS shape covers at least half the character cell).
int CursorVisibility(const pc::ScreenState& screen);

// How much of the PC screen the terminal shows. A terminal smaller than the
// screen shows a part of it (see FollowCursor), and its last line then says
// so instead of showing a screen row; a terminal of one line shows that line
// a screen row, since the row being typed in matters more than the note.
struct ViewLayout {
  int columns = 0, rows = 0;  // PC cells shown
  bool clipped = false;       // the terminal is too small for the whole screen
  bool notice = false;        // the terminal's last line holds the note about the size
  bool operator==(const ViewLayout&) const = default;
};
ViewLayout LayoutFor(int terminal_columns, int terminal_rows, int screen_rows);

// The first row and column (0-based) of the part of the screen in sight.
struct ViewOrigin {
  int row = 0, col = 0;
  bool operator==(const ViewOrigin&) const = default;
};

// Where the part in sight goes when the cursor is at (cursor_row,
// cursor_col), 0-based: the top row and the first column whenever the
// cursor's cell is in sight with them (the start of the line being typed is
// seen); else it moves only as far as it must to hold the cursor's cell, so
// that the view does not jump at every key; never past the screen's edges.
ViewOrigin FollowCursor(const ViewOrigin& before, const ViewLayout& layout, int screen_rows,
                        int cursor_row, int cursor_col);

// The note on the terminal's last line: which rows and columns are in sight,
// and why; cut to the terminal's width.
std::string SizeNotice(const ViewLayout& layout, const ViewOrigin& origin, int terminal_columns,
                       int terminal_rows, int screen_rows);

// How the terminal is told a look outside the terminal library: its
// capability strings (empty where it has none).
struct TerminalLooks {
  std::string reset, bold, blink, reverse;
  std::function<std::string(int)> foreground, background;  // a colour number
};

// What the local screen last showed, as text for the terminal once the view
// has closed (as a DOS screen stays as the program left it): the rows from
// the first to the last that is not blank, at most `columns` cells of each,
// without the blanks at its end; every glyph as UTF-8 in the look the view
// gave it, the look reset at the end of each row, each row ended by CR LF.
// Empty when the whole screen is blank.
std::string LastScreenText(const pc::ScreenState& screen, const Palette& palette,
                           const TerminalLooks& looks, int columns);

// Remembers the cells last drawn so that only changed ones are drawn again.
class FrameCache {
 public:
  // The cells (row * 80 + column) of `now` that differ from the frame last
  // taken; every cell after Invalidate() or when the row count changed. The
  // frame of `now` is then the one remembered.
  void TakeChanged(const pc::ScreenState& now, std::vector<int>* cells);
  void Invalidate() { rows_ = 0; }

 private:
  int rows_ = 0;
  std::vector<uint8_t> cells_;
};

// At most one action per interval of microseconds.
class RateLimit {
 public:
  explicit RateLimit(uint64_t interval_us) : interval_(interval_us) {}
  bool Allowed(uint64_t now_us) const { return !used_ || now_us - last_ >= interval_; }
  void Used(uint64_t now_us) { used_ = true; last_ = now_us; }
  // When the next action is allowed.
  uint64_t NextAllowed() const { return used_ ? last_ + interval_ : 0; }

 private:
  uint64_t interval_;
  uint64_t last_ = 0;
  bool used_ = false;
};

}  // namespace host
