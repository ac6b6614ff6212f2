// The paging screen's frame: nine rows of colour-coded text.
#pragma once
#include <array>

// One row of the frame. A row written in two parts has its second part in
// `ending`, which closes the row; a row of one part has `ending` empty.
struct PagerFrameRow {
  const char* text;
  const char* ending;
};

constexpr int kPagerFrameRows = 9;
const std::array<PagerFrameRow, kPagerFrameRows>& PagerFrame();
