// script:FILE: a caller played from a script on the emulated clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host/link/link_script.h"
#include "platform/host/link/link_setting.h"

namespace {

uint64_t now_us = 0;
uint64_t TestClock() { return now_us; }

// Each test program has a file of its own: the tests run side by side.
std::string ScriptPath(const char* name) {
  return ::testing::TempDir() + name + "." + std::to_string(getpid());
}

class Script : public ::testing::Test {
 protected:
  void SetUp() override { now_us = 0; }
  void TearDown() override {
    if (!path.empty()) std::remove(path.c_str());
  }
  void Play(const std::string& text) {
    path = ScriptPath("link_script_test");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    host::LinkSetting s;
    std::string error;
    ASSERT_TRUE(host::ParseLinkSetting("script:" + path, &s, &error)) << error;
    link = host::BuildLink(s, &TestClock, &error);
    ASSERT_TRUE(link) << error;
  }
  std::string Take(size_t max = 1000) {
    std::string got;
    uint8_t buf[64];
    while (got.size() < max) {
      size_t n = link->Read(buf, std::min(sizeof buf, max - got.size()));
      if (n == 0) break;
      got.append(reinterpret_cast<char*>(buf), n);
    }
    return got;
  }
  std::string path;
  std::unique_ptr<host::LinkPipeline> link;
};

TEST_F(Script, BytesComeWhenTheirTimeComes) {
  Play("ab<Enter><wait:1.5>c<wait:0.25><wait:0.25>d");
  EXPECT_TRUE(link->Carrier());
  EXPECT_EQ(link->Fd(), -1);
  EXPECT_EQ(Take(), "ab\r");
  EXPECT_EQ(link->NextDue(), 1500000u);
  now_us = 1499999;
  EXPECT_EQ(Take(), "");
  now_us = 1500000;
  EXPECT_EQ(Take(), "c");
  EXPECT_EQ(link->NextDue(), 2000000u);
  now_us = 5000000;
  EXPECT_EQ(Take(), "d");
  // The end of the script: no more events, and the carrier stays up.
  EXPECT_EQ(link->NextDue(), UINT64_MAX);
  EXPECT_TRUE(link->Carrier());
}

TEST_F(Script, LineBreaksAreIgnoredAndTokensGiveTheirBytes) {
  Play("x\ny\r\n<lt><Esc><BS><Tab><Ctrl-X><0><255>");
  EXPECT_EQ(Take(), std::string("xy<\x1b\x08\x09\x18\x00\xFF", 9));
}

// Due bytes wait on the line for a PC that takes them slowly; meanwhile the
// next event is the next item still to come, never one already past (the
// virtual clock would stand still).
TEST_F(Script, DueBytesWaitOnTheLineAndAreNotLost) {
  Play("abc<wait:1>d");
  EXPECT_EQ(Take(1), "a");
  EXPECT_EQ(link->NextDue(), 1000000u);
  now_us = 3000000;
  EXPECT_EQ(link->NextDue(), UINT64_MAX);
  EXPECT_EQ(Take(2), "bc");
  EXPECT_EQ(Take(), "d");
}

TEST_F(Script, HangupDropsTheCarrierAtItsTimeAndEndsTheCall) {
  Play("hi<wait:2><hangup>never");
  EXPECT_EQ(Take(1), "h");
  EXPECT_EQ(link->NextDue(), 2000000u);
  now_us = 1999999;
  EXPECT_TRUE(link->Carrier());
  now_us = 2000000;
  // Although the PC has not taken every byte sent before it.
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(Take(), "i");
  now_us = 9000000;
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(link->NextDue(), UINT64_MAX);
}

TEST_F(Script, WhatTheDoorSendsIsTakenAtOnce) {
  Play("");
  std::string big(100000, 'x');
  EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>(big.data()), big.size()), big.size());
  EXPECT_FALSE(link->WantsWrite());
}

TEST_F(Script, DroppingDtrEndsTheCall) {
  Play("abc<wait:5>def");
  link->SetModemLines(false, true);
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(link->NextDue(), UINT64_MAX);
}

TEST_F(Script, MalformedTokenNamesTheFileAndTheToken) {
  const char* bad[] = {"a<wait:x>b", "<F1>", "<Bogus>", "<256>", "<Enter"};
  for (const char* text : bad) {
    path = ScriptPath("link_script_bad");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(text, f);
    fclose(f);
    host::LinkSetting s;
    std::string error;
    ASSERT_TRUE(host::ParseLinkSetting("script:" + path, &s, &error));
    EXPECT_FALSE(host::BuildLink(s, &TestClock, &error)) << text;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("malformed token"), std::string::npos) << error;
  }
}

}  // namespace
