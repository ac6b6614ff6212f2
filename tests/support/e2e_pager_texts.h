// What the pager sends, as the tests expect it: the frame and the status
// texts with their colour codes, and the stream pieces of a page.
#pragma once
#include <string>

#include "tests/support/e2e_support.h"

namespace e2e {

// The nine frame rows; a row of two texts is {first, ending}, a row of one
// text has an empty ending.
struct FrameRow {
  std::string text, ending;
};
const FrameRow* PagerFrameRows();  // nine rows

inline const std::string kWaitingText = "@X03WAiTiNG FOR iNPUT ...             ";
inline const std::string kUnavailableText = "@X03SYSOP iS UNAVAiLABLE FOR CHAT ... ";
inline const std::string kAbortedText = "@X03PAGiNG SYSOP HAS BEEN ABORTED ... ";
inline const std::string kColonsText = "@X03::::::::::::::::::::::::::::::::::";
inline const std::string kAskAgainText =
    "@X03                          Page @X01(@X07A@X01)@X03gain@X05 or @X01";
inline const std::string kAskQuitText = "(@X07Q@X01)@X03uit@X05? @X07";

// The pieces of a page, in the order the pager sends them.
void StreamFrame(CallerStream& s, const std::string& time_text);  // rows and time
void StreamWaiting(CallerStream& s);
void StreamReasonPrompt(CallerStream& s);                  // colours, cursor to the field
void StreamTyped(CallerStream& s, const std::string& line, bool enter);  // echo
void StreamPagingStart(CallerStream& s);                   // empty field, cursor back
void StreamBlocks(CallerStream& s, int count);
void StreamUnavailable(CallerStream& s);                   // after the 34th block
void StreamAborted(CallerStream& s);
void StreamAskAgain(CallerStream& s);

// A whole page from the frame to the page-again prompt, the reason typed
// with Enter, paging until it times out.
void StreamTimedOutPage(CallerStream& s, const std::string& time_text,
                        const std::string& reason);

}  // namespace e2e
