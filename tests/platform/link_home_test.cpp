// The home option of a link: every clear of the caller's screen is followed
// by a cursor home, however the door's bytes are split between writes and
// however little the transport takes at a time; out= keeps exactly what the
// door sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/link/link_home.h"
#include "platform/host/link/link_pipeline.h"
#include "platform/host/link/link_setting.h"
#include "platform/host/link/link_telnet.h"
#include "platform/host/link/link_utf8.h"
#include "tests/support/memory_transport.h"

namespace {

const std::string kClear = "\x1b[2J";
const std::string kHome = "\x1b[H";

std::string Encode(host::HomeOnClearCodec& codec, const std::string& in) {
  std::string out;
  codec.Encode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), &out);
  return out;
}

TEST(HomeOnClear, EveryClearOfTheScreenAndNothingElseGetsAHome) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"a clear", kClear, kClear + kHome},
      {"text around two clears", "a" + kClear + "b" + kClear, "a" + kClear + kHome + "b" + kClear + kHome},
      {"an ESC before the clear", "\x1b" + kClear, "\x1b" + kClear + kHome},
      {"ESC [ ESC [ 2 J", "\x1b[" + kClear, "\x1b[" + kClear + kHome},
      {"clear to the end of the screen", "\x1b[J\x1b[0J\x1b[1J", "\x1b[J\x1b[0J\x1b[1J"},
      {"other parameters", "\x1b[22J\x1b[2K\x1b[12J", "\x1b[22J\x1b[2K\x1b[12J"},
      {"colours and moves", "\x1b[1;34m\x1b[8;40H2J", "\x1b[1;34m\x1b[8;40H2J"},
      {"bytes 128-255 pass", "\xFE\xDB" + kClear, "\xFE\xDB" + kClear + kHome},
  };
  for (const Case& c : cases) {
    host::HomeOnClearCodec whole;
    EXPECT_EQ(Encode(whole, c.in), c.out) << c.name;
    // One byte at a time, as a link encodes.
    host::HomeOnClearCodec bytewise;
    std::string out;
    for (char ch : c.in) out += Encode(bytewise, std::string(1, ch));
    EXPECT_EQ(out, c.out) << c.name << ", byte by byte";
  }
}

TEST(HomeOnClear, WhatTheCallerTypesPassesUnchanged) {
  host::HomeOnClearCodec codec;
  const std::string typed = "\x1b[2Jabc\r";
  std::string out, reply;
  codec.Decode(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), &out, &reply);
  EXPECT_EQ(out, typed);
  EXPECT_EQ(reply, "");
}

// A transport in memory that takes at most `room` bytes, then (once the
// room is used up) nothing until the test gives it more.
using linktest::MemoryTransport;
using linktest::Wire;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The door writes its bytes a few at a time, as a driver does, the link's
// batch going out before each wait while the transport takes a few bytes at
// a time. However the bytes are split, the wire gets each clear with its
// home exactly once (under utf8 and telnet too), and out= gets the door's
// bytes.
TEST(HomeOnClear, InALinkWhateverTheTransportTakesAtATime) {
  const std::string door = "ab" + kClear + "\xFE" + kClear + kClear + "x\x1b[2" + "J\xFF";
  for (bool stacked : {false, true}) {
    const std::string expected_home =
        "ab" + kClear + kHome + "\xFE" + kClear + kHome + kClear + kHome + "x" + kClear + kHome + "\xFF";
    std::string expected = expected_home;
    if (stacked) {
      // utf8, then telnet: the glyphs in UTF-8; nothing in these is 255 once
      // converted.
      expected = "ab" + kClear + kHome + "\xE2\x96\xA0" + kClear + kHome + kClear + kHome + "x" +
                 kClear + kHome + "\xC2\xA0";
    }
    for (size_t room = 1; room <= 9; ++room) {
      const std::string capture_path = ::testing::TempDir() + "link_home_test." +
                                       std::to_string(getpid()) + "." + std::to_string(room);
      unlink(capture_path.c_str());
      std::string error;
      auto capture = host::CaptureOut::Open(capture_path, &error);
      ASSERT_TRUE(capture) << error;
      Wire wire;
      std::vector<std::unique_ptr<host::LinkCodec>> codecs;
      codecs.push_back(std::make_unique<host::HomeOnClearCodec>());
      if (stacked) {
        codecs.push_back(std::make_unique<host::Utf8Codec>());
        codecs.push_back(std::make_unique<host::TelnetCodec>());
      }
      host::LinkPipeline link(std::make_unique<MemoryTransport>(&wire), std::move(codecs),
                              std::move(capture), false);
      // Telnet's own opening is not what this test looks at.
      const size_t opening = wire.sent.size();
      size_t taken = 0;
      for (int round = 0; round < 1000 && taken < door.size(); ++round) {
        wire.room = room;
        taken += link.Write(reinterpret_cast<const uint8_t*>(door.data()) + taken,
                            std::min(room, door.size() - taken));
        link.BeforeWait();
      }
      wire.room = SIZE_MAX;
      link.Finish();
      EXPECT_EQ(taken, door.size()) << "room " << room;
      EXPECT_EQ(wire.sent.substr(opening), expected) << "room " << room << (stacked ? ", stacked" : "");
      EXPECT_EQ(Slurp(capture_path), door) << "room " << room;
      unlink(capture_path.c_str());
    }
  }
}

TEST(HomeOnClear, TheOptionOfALinkSetting) {
  host::LinkSetting s;
  std::string error;
  ASSERT_TRUE(host::ParseLinkSetting("tcp-listen:2323,telnet,utf8,home", &s, &error)) << error;
  EXPECT_TRUE(s.home);
  EXPECT_TRUE(s.utf8);
  ASSERT_TRUE(host::ParseLinkSetting("tcp-listen:2323,utf8", &s, &error)) << error;
  EXPECT_FALSE(s.home) << "utf8 alone keeps the door's bytes 0-127 as they are";
}

}  // namespace
