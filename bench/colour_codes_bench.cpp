// WriteCoded on a full screen of colour-coded text: the cost per visible
// character on the local screen (local session) and to the caller's link
// (FOSSIL driver, in-memory link) as well.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "doorkit/console/colour_codes.h"
#include "doorkit/console/direct_video.h"
#include "doorkit/session/door_port.h"
#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/text_window.h"
#include "tests/support/test_pc.h"

namespace {

// Both the node config's port number and the test machine's link list take this value, and
// WriteScreens reads the sent bytes back under it, so the three have to agree.
constexpr int kCallerCom = 2;

// 24 lines of 78 visible characters, a colour code every 6 characters, the
// first line clearing the screen.
std::vector<std::string> ColouredScreen(int* visible) {
  const char* const codes[] = {"@X1E", "@X07", "@X4F", "@X0A", "@X3B", "@X70", "@X2C", "@X09"};
  std::vector<std::string> lines;
  *visible = 0;
  // `*visible` ends at 24 * (13 * 6 + 2) = 1920: the CR and LF of each line are counted, the
  // colour codes and @CLS@ are not.
  for (int line = 0; line < 24; ++line) {
    std::string text = line == 0 ? "@CLS@" : "";
    for (int chunk = 0; chunk < 13; ++chunk) {
      // The line number shifts the starting colour, so neighbouring chunks differ both along a row
      // and from one row to the next.
      text += codes[(line + chunk) % 8];
      // The modulo keeps the number to one digit; chunks 10 to 12 would otherwise be seven
      // characters wide and break the count of 6.
      text += "Text" + std::to_string(chunk % 10) + " ";
      *visible += 6;
    }
    text += "\r\n";
    *visible += 2;
    lines.push_back(text);
  }
  return lines;
}

// Needs a running TestPc, so it is called inside pc.Run. The reset comes first because the fields
// set after it must survive; `local` changes only the LocalSession flag, and the port is opened
// either way.
void SetUpSession(bool local) {
  ResetDoorState();
  uint8_t* config = Door.NodeConfig.bytes;
  SetU8(config, NodeConfigField::ComPortNumber, kCallerCom);
  SetU8(config, NodeConfigField::FossilSendFlag, 1);
  SetU8(config, NodeConfigField::LineDataBits, 8);
  SetU8(config, NodeConfigField::LineParity, 'N');
  SetU8(config, NodeConfigField::LineStopBits, 1);
  SetI32(Door.DoorInfo.bytes, DoorInfoField::ConnectRate, 38400);
  SetDoorFlag(Door.DoorInfo, DoorInfoField::LocalSession, local);
  Door.GraphicsMode = Text("ANS");
  Door.LastRow = static_cast<uint8_t>(pc::ScreenRows());
  VideoInit();
  OpenSessionPort();
  pc::SetWindow(1, 1, 80, Door.LastRow);
}

void WriteScreens(benchmark::State& state, bool local) {
  testpc::Options options;
  options.com_links = {kCallerCom};
  testpc::TestPc pc(options);
  int visible = 0;
  const std::vector<std::string> screen = ColouredScreen(&visible);
  // Converted ahead of the loop, so that building the Text values is not timed.
  std::vector<Text> texts(screen.begin(), screen.end());
  size_t sent = 0;
  const int code = pc.Run([&] {
    SetUpSession(local);
    for (auto _ : state) {
      for (const Text& t : texts) WriteCoded(t);
      // Added up and cleared after every screen, so the captured output does not pile up over the
      // iterations. Both steps fall within the timed loop.
      sent += pc.Com(kCallerCom).Sent().size();
      pc.Com(kCallerCom).ClearSent();
    }
  });
  // -1 means the lambda ran to its end; any other value is taken as the program having ended
  // early.
  if (code != -1) state.SkipWithError("the program ended");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * visible);
  // Shown in seconds with an SI prefix ("46n" is 46 ns a character).
  state.counters["time_per_char"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * visible,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Zero iterations, as when the session setup ends the program, would otherwise divide by zero.
  state.counters["link_bytes_per_screen"] =
      state.iterations() ? static_cast<double>(sent) / static_cast<double>(state.iterations()) : 0;
}

void BM_WriteCodedLocalScreen(benchmark::State& state) { WriteScreens(state, true); }
void BM_WriteCodedToLink(benchmark::State& state) { WriteScreens(state, false); }

BENCHMARK(BM_WriteCodedLocalScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteCodedToLink)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
