// The paging screen's frame. Rows 1 to 7 are 78 characters wide on the
// screen, rows 8 and 9 are 76; the reason field is row 4, columns 14 to 75,
// the time field row 8, columns 17 to 27, the status field row 8, columns 40
// to 73.
#include "pager/pager_screen.h"

namespace {

const std::array<PagerFrameRow, kPagerFrameRows> kFrame = {{
    {"@CLS@@X01.----------------------------------------------------------------------------.@X07",
     nullptr},
    {"@X01| @X0B:::::  @X0FVantorel @X09[@X03v1.3@X01]"
     "@X07 (c) Copyright @X03The Vantorel Developers@X07       ",
     "  @X0B::::: @X01|@X07"},
    {"@X01|----@X03-@X01--@X03-@X01-@X03---@X07-@X03--@X07-@X03-@X07------------@X03-@X07-@X03--"
     "@X07-@X03---@X01-",
     "@X03-@X01--@X03-@X01--- -- -  -   -    -   -  - -- ---|@X07"},
    {"@X01| @X10[@X13Reason:@X10]@X07 @X10[@X17    @X10"
     "                                                          ]",
     "@X01 |@X07"},
    {"@X01|--- -- -  -   -    -   -  - -- ---@X03-@X01--@X03-@X01-@X03---@X07-@X03--@X07-@X03-"
     "@X07------------",
     "@X03-@X07-@X03--@X07-@X03---@X01-@X03-@X01--@X03-@X01----|@X07"},
    {"@X01| @X0B::::: @X01[@X07       Sysop pager door, written by the @X0FVantorel Team"
     "@X07       @X01] @X0B::::: @X01|",
     nullptr},
    {"`----------------------------------------------------------------------------'@X07", nullptr},
    {"@X01  | @X05Local Time: @X03           @X01| | @X05STATUS:@X01[@X03"
     "::::::::::::::::::::::::::::::::::@X01]",
     " |@X07"},
    {"@X01  `------------------------' `---------------------------------------------'@X07",
     nullptr},
}};

}  // namespace

const std::array<PagerFrameRow, kPagerFrameRows>& PagerFrame() { return kFrame; }
