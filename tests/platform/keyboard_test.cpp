// The BIOS keyboard buffer and the keys typed from a script.
#include <gtest/gtest.h>

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// The buffer takes 15 of the 20 keys and refuses a push from elsewhere. Each read makes room for
// the next script key, so none is lost and the order holds.
TEST(KeyboardBuffer, HoldsFifteenKeysAndTheRestWaitInTheScript) {
  testpc::Options options;
  options.keys_script = "abcdefghijklmnopqrst";  // 20 keys
  TestPc pc(options);
  pc::Pump();
  EXPECT_EQ(pc::KeyboardCount(), 15);
  EXPECT_FALSE(pc::KeyboardPush('!'));
  std::string read;
  for (int i = 0; i < 20; ++i) read += static_cast<char>(pc::ReadKey());
  EXPECT_EQ(read, "abcdefghijklmnopqrst");
  EXPECT_EQ(pc::KeyboardCount(), 0);
}

// A key without a character takes two reads, a zero and then its scan code: 59 for F1, 45 for
// Alt-X. The pair is one key, so 'x' can't come between them.
TEST(KeyboardBuffer, ExtendedKeyReadsAsZeroThenItsScanCode) {
  testpc::Options options;
  options.keys_script = "<F1>x<Alt-X><scan:200>";
  TestPc pc(options);
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_TRUE(pc::KeyPressed());  // the scan code is still waiting
  EXPECT_EQ(pc::ReadKey(), 59);
  EXPECT_EQ(pc::ReadKey(), 'x');
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), 45);
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), 200);
}

TEST(KeyboardBuffer, KeysPushedByDevicesComeOutInOrder) {
  TestPc pc;
  EXPECT_FALSE(pc::KeyPressed());
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc::KeyboardPush(static_cast<uint16_t>('A' + i)));
  EXPECT_FALSE(pc::KeyboardPush('Z'));
  EXPECT_EQ(pc::ReadKey(), 'A');
  // One read frees one place, and the new key goes behind the 14 older ones.
  EXPECT_TRUE(pc::KeyboardPush('Z'));  // the buffer wraps around
  for (int i = 1; i < 15; ++i) EXPECT_EQ(pc::ReadKey(), 'A' + i);
  EXPECT_EQ(pc::ReadKey(), 'Z');
}

// Waits add up from the key before: b is due at 2 seconds, and its two half seconds put c at 3.
// The delay ends at 7, so c is read without moving the clock.
TEST(KeyScript, WaitsCountFromTheKeyBefore) {
  testpc::Options options;
  options.keys_script = "a<wait:2>b<wait:0.5><wait:0.5>c";
  TestPc pc(options);
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_EQ(pc::ElapsedMicros(), 0u);
  // A poll does not wait, while the read below lets the time pass until the key is due.
  EXPECT_FALSE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'b');
  EXPECT_EQ(pc::ElapsedMicros(), 2000000u);  // the clock jumped to the key
  pc::DelayMs(5000);                         // c became due meanwhile
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'c');
  EXPECT_EQ(pc::ElapsedMicros(), 7000000u);
}

TEST(KeyScript, KeysTypedLaterArriveFromNow) {
  TestPc pc;
  pc::DelayMs(1000);
  pc.TypeKeys("<wait:1>q<Enter>");
  EXPECT_FALSE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'q');
  // The script was typed at 1 second and its wait counts from there, not from the start of the PC.
  EXPECT_EQ(pc::ElapsedMicros(), 2000000u);
  EXPECT_EQ(pc::ReadKey(), 13);
}

TEST(KeyScript, AFullBufferHoldsTheScriptBack) {
  testpc::Options options;
  options.keys_script = std::string(15, 'k') + "<wait:1>z";
  TestPc pc(options);
  pc::DelayMs(3000);  // z is due after 1 s, but the buffer is full
  EXPECT_EQ(pc::KeyboardCount(), 15);
  EXPECT_EQ(pc::ReadKey(), 'k');
  // The read only frees a place; the overdue z moves in at this pump.
  pc::Pump();
  EXPECT_EQ(pc::KeyboardCount(), 15);  // z took the free place
  for (int i = 0; i < 14; ++i) EXPECT_EQ(pc::ReadKey(), 'k');
  EXPECT_EQ(pc::ReadKey(), 'z');
  // All keys were in the buffer or due already, so reading them took no time.
  EXPECT_EQ(pc::ElapsedMicros(), 3000000u);
}

}  // namespace
