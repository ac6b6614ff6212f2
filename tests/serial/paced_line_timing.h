// A paced line as the door kit drives it through either serial back end,
// on the virtual clock: every character the door sends reaches the link no
// sooner than its time on the line and at most 5 ms after it, and every
// character the caller sends reaches the door within 5 ms of its time too,
// while the door's waits wake once per batch of characters. Included by one
// test file per back end (the test's name says which one it links).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/session/door_records.h"
#include "doorkit/session/door_state.h"
#include "platform/pc/device_state.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"
#include "doorkit/session/door_port.h"
#include "tests/support/test_pc.h"

namespace pacedline {

// A caller link that notes the emulated time at which each byte arrived.
class TimedLink : public testpc::MemoryLink {
 public:
  size_t Write(const uint8_t* buf, size_t n) override {
    const size_t took = MemoryLink::Write(buf, n);
    for (size_t i = 0; i < took; ++i) at_us.push_back(pc::ElapsedMicros());
    return took;
  }
  std::vector<uint64_t> at_us;
};

constexpr uint64_t kLateNs = 5000000;

// What a session's line did: the moment the door began to send (or the
// caller's bytes were fed), and when each character arrived.
struct LineRun {
  uint64_t start_us = 0;
  std::vector<uint64_t> at_us;
  uint64_t waits = 0;  // the machine's waits meanwhile
};

// Nanoseconds of an 8N1 character as the back end times it.
inline uint64_t CharNs(uint32_t rate, bool uart) {
  // The UART's divisor: 115200 / rate, 10 bits of that many 115200ths.
  return uart ? 10ull * 1000000000ull * (115200 / rate) / 115200 : 10ull * 1000000000ull / rate;
}

// Each character k of a back-to-back run from `start_us`: its time on the
// line is the end of its k+1 character times.
inline void ExpectOnTime(const LineRun& run, uint32_t rate, bool uart, size_t count) {
  ASSERT_EQ(run.at_us.size(), count);
  const uint64_t char_ns = CharNs(rate, uart);
  for (size_t k = 0; k < count; ++k) {
    const uint64_t due_ns = run.start_us * 1000 + (k + 1) * char_ns;
    const uint64_t at_ns = run.at_us[k] * 1000;
    ASSERT_GE(at_ns + 999, due_ns) << "character " << k << " before its time at " << rate;
    ASSERT_LE(at_ns, due_ns + kLateNs) << "character " << k << " late at " << rate;
  }
}

// The node's COM1 caller at `rate`, the port opened as at a session's start.
inline void SetUpSession(uint32_t rate, bool uart, bool locked) {
  ResetDoorState();
  uint8_t* config = Door.NodeConfig.bytes;
  SetU8(config, NodeConfigField::ComPortNumber, 1);
  SetI32(config, NodeConfigField::FossilRequired, 1);
  SetU8(config, NodeConfigField::FossilSendFlag, 1);
  SetU8(config, NodeConfigField::LineParity, 'N');
  SetU8(config, NodeConfigField::LineDataBits, 8);
  SetU8(config, NodeConfigField::LineStopBits, 1);
  for (size_t field : {NodeConfigField::UartBaseText, NodeConfigField::UartVectorText}) {
    config[field] = 1;
    config[field + 1] = '0';
  }
  SetI32(Door.DoorInfo.bytes, DoorInfoField::ConnectRate,
         static_cast<int32_t>(locked ? 9600 : rate));
  SetFlag(Door.DoorInfo.bytes, DoorInfoField::LocalSession, false);
  (void)uart;
}

inline testpc::Options SessionOptions(TimedLink* link, uint32_t rate, bool uart, bool locked,
                                      const std::string& chip) {
  testpc::Options o;
  o.uarts = uart;
  o.fossil_resident = !uart;
  o.com_links = {1};
  if (locked) o.locked_rates = {{1, rate}};
  o.configure = [link, chip](pc::MachineConfig& config) {
    config.com[0].link = link;
    config.com[0].uart = chip;
  };
  return o;
}

// The door sends `count` characters at once (more than its queue holds, so
// that it waits for the line too) and then waits at a prompt until all are
// out; the caller then types `count` characters, which the door takes as
// they come. `chip`: the UART build's chip on the port.
inline void CheckPacedLine(uint32_t rate, bool uart, size_t count,
                           const std::string& chip = "16550a") {
  SCOPED_TRACE(std::string(uart ? "vantorel-uart, " + chip : "vantorel-fossil") + " at " +
               std::to_string(rate));
  const bool locked = !uart && rate > 38400;
  TimedLink link;
  link.paced = true;
  testpc::TestPc pc(SessionOptions(&link, rate, uart, locked, chip));
  SetUpSession(rate, uart, locked);
  LineRun sent, received;
  ASSERT_EQ(pc.Run([&] {
    SerialBackEndInit();
    OpenSessionPort();
    link.at_us.clear();
    link.ClearSent();
    sent.start_us = pc::ElapsedMicros();
    const uint64_t waits_before_send = pc::WaitsSoFar();
    for (size_t k = 0; k < count; ++k) SessionSendChar(static_cast<uint8_t>('A' + k % 26));
    while (link.at_us.size() < count) pc::KeyPressed();
    sent.at_us = link.at_us;
    sent.waits = pc::WaitsSoFar() - waits_before_send;

    // Well after the last character: the line is idle again.
    pc::DelayMs(100);
    std::string typed;
    for (size_t k = 0; k < count; ++k) typed += static_cast<char>('a' + k % 26);
    link.Feed(typed);
    received.start_us = pc::ElapsedMicros();
    const uint64_t waits_before_receive = pc::WaitsSoFar();
    std::string got;
    while (got.size() < count) {
      if (SessionCharReady()) {
        got += static_cast<char>(SessionReceiveChar());
        received.at_us.push_back(pc::ElapsedMicros());
      } else {
        pc::KeyPressed();
      }
    }
    received.waits = pc::WaitsSoFar() - waits_before_receive;
    EXPECT_EQ(got, typed);
  }), -1);
  std::string expected;
  for (size_t k = 0; k < count; ++k) expected += static_cast<char>('A' + k % 26);
  EXPECT_EQ(link.Sent(), expected);
  ExpectOnTime(sent, rate, uart, count);
  ExpectOnTime(received, rate, uart, count);
  // The waits woke once per batch of characters (those that fit in the
  // batch's time after the first), not once per character.
  const uint64_t per_batch = pc::kPacedBatchNs / CharNs(rate, uart) + 1;
  const uint64_t batches = count / per_batch;
  EXPECT_LE(sent.waits, batches + batches / 10 + 10);
  EXPECT_LE(received.waits, batches + batches / 10 + 10);
}

}  // namespace pacedline
