/*
 * Checks the telnet layer between a door and its caller, on byte strings alone, with no
 * connection. Start writes the opening offers, Encode turns the door's bytes into wire bytes, and
 * Decode splits what arrives into keys for the door and answers for the caller. The codec
 * remembers where it stands between Decode calls, so a command or an Enter may be cut anywhere by
 * a read. One fixture opens the codec actively, the other passively, and both call Start before
 * anything else.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/link/link_telnet.h"

namespace {

// These are char, not uint8_t, so that they fit the brace lists given to S: a uint8_t variable
// there would be a narrowing conversion.
constexpr char IAC = '\xFF', WILL = '\xFB', WONT = '\xFC', DO = '\xFD', DONT = '\xFE';
constexpr char SB = '\xFA', SE = '\xF0', AYT = '\xF6', NOP = '\xF1';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

// Builds from a list, so zero bytes such as BINARY are kept; a string made from a plain literal
// would end at the first one.
std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

class Telnet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string offers;
    // The offers go to a string that is thrown away, so the replies a test sees hold only answers.
    codec.Start(&offers);
  }
  // Feed the chunks one after another; the door's bytes and the answers.
  std::string Decode(const std::vector<std::string>& chunks, std::string* replies = nullptr) {
    // Decode appends to both strings, so they gather the results of all chunks: 'a' from the first
    // and 'b' from the third give "ab".
    std::string out, reply;
    for (const std::string& c : chunks)
      codec.Decode(reinterpret_cast<const uint8_t*>(c.data()), c.size(), &out, &reply);
    if (replies) *replies = reply;
    return out;
  }
  host::TelnetCodec codec;
};

TEST(TelnetStart, OffersBinarySuppressGoAheadAndEchoThenHomesTheCursor) {
  host::TelnetCodec codec;
  std::string offers;
  codec.Start(&offers);
  // Five offers of three bytes make 15 bytes before the cursor sequence. The tcp-listen test skips
  // exactly that many, so a change to the offers must be made there too.
  EXPECT_EQ(offers, S({IAC, WILL, BINARY, IAC, WILL, SGA, IAC, WILL, ECHO, IAC, DO, BINARY,
                       IAC, DO, SGA}) + "\x1b[H");
}

// Seven bytes become nine. 0xFE passes single, because it is a command only after a 255, and a
// carriage return gets no NUL added.
TEST_F(Telnet, OutgoingByte255IsDoubledAndNothingElseChanges) {
  const uint8_t door[] = {'a', 0xFF, 13, 10, 0, 0xFE, 0xFF};
  std::string wire;
  codec.Encode(door, sizeof door, &wire);
  EXPECT_EQ(wire, S({'a', IAC, IAC, 13, 10, 0, '\xFE', IAC, IAC}));
}

// These are the replies to the link's own offers. Answering an agreement could set the two sides
// answering each other without end.
TEST_F(Telnet, ClientAgreeingToTheOffersNeedsNoAnswer) {
  std::string replies;
  std::string keys = Decode({S({IAC, DO, BINARY, IAC, DO, SGA, IAC, DO, ECHO, IAC, WILL, BINARY,
                                IAC, WILL, SGA})},
                            &replies);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(replies, "");
}

// DO is refused with WONT and WILL with DONT. Direction matters for ECHO: the link offers to echo
// itself but does not let the client do it.
TEST_F(Telnet, OptionsTheLinkDoesNotKnowAreRefused) {
  std::string replies;
  std::string keys = Decode({S({IAC, DO, TTYPE, IAC, WILL, NAWS, IAC, WILL, ECHO})}, &replies);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(replies, S({IAC, WONT, TTYPE, IAC, DONT, NAWS, IAC, DONT, ECHO}));
}

struct InputCase {
  const char* name;
  std::vector<std::string> chunks;
  std::string keys;
};

// Telnet is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class TelnetInput : public Telnet, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TelnetInput, DoorGetsOnlyTheKeys) { EXPECT_EQ(Decode(GetParam().chunks), GetParam().keys); }

// An Enter is a carriage return with an optional NUL or LF, which is swallowed even when it comes
// in the next read. In 13 13 10 the second 13 counts as a new Enter and takes the LF with it,
// giving two; in 13 10 10 only the first LF belongs to the Enter, so the other passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetInput,
    ::testing::Values(
        InputCase{"plain", {"hello"}, "hello"},
        InputCase{"escaped_255", {S({'a', IAC, IAC, 'b'})}, S({'a', IAC, 'b'})},
        InputCase{"negotiation_between_keys", {S({'a', IAC, DO, SGA, 'b', IAC, WILL, NAWS, 'c'})},
                  "abc"},
        InputCase{"command_split_over_reads", {S({'a', IAC}), S({DO}), S({TTYPE, 'b'})}, "ab"},
        InputCase{"subnegotiation", {S({'x', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'y'})}, "xy"},
        InputCase{"are_you_there_and_nop", {S({IAC, AYT, 'k', IAC, NOP})}, "k"},
        InputCase{"enter_as_cr_nul", {S({'o', 'k', 13, 0})}, "ok\r"},
        InputCase{"enter_as_cr_lf", {S({'o', 'k', 13, 10})}, "ok\r"},
        InputCase{"enter_split_over_reads", {S({'o', 13}), S({0, 'k'})}, "o\rk"},
        InputCase{"two_enters", {S({13, 0, 13, 10})}, "\r\r"},
        InputCase{"cr_cr_lf", {S({13, 13, 10})}, "\r\r"},
        InputCase{"lone_lf_and_nul_pass", {S({10, 'a', 0})}, S({10, 'a', 0})},
        InputCase{"lf_after_cr_lf_passes", {S({13, 10, 10})}, "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection the BBS negotiated already: the link starts nothing of its
// own, yet escapes 255, takes commands out and answers what is asked.
class PassiveTelnet : public ::testing::Test {
 protected:
  std::string Decode(const std::string& wire, std::string* replies) {
    std::string out;
    codec.Decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), &out, replies);
    return out;
  }
  host::TelnetCodec codec{true};
};

TEST_F(PassiveTelnet, SendsNothingWhenTheLinkOpens) {
  std::string offers;
  codec.Start(&offers);
  EXPECT_EQ(offers, "");
}

TEST_F(PassiveTelnet, DoublesOutgoing255) {
  std::string offers, wire;
  codec.Start(&offers);
  const uint8_t door[] = {'N', 0xFF, 'x', 0xFF, 0xFF};
  codec.Encode(door, sizeof door, &wire);
  EXPECT_EQ(wire, S({'N', IAC, IAC, 'x', IAC, IAC, IAC, IAC}));
}

TEST_F(PassiveTelnet, RemovesCommandsAndAnswersOnlyRequests) {
  std::string offers, replies;
  codec.Start(&offers);
  std::string keys = Decode(S({'a', IAC, NOP, 'b', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, IAC, IAC,
                               'c', 13, 0, IAC, WILL, TTYPE}),
                            &replies);
  // Keys are cleaned just as in active mode: the doubled 255 becomes one, and the NUL after 13 is
  // gone.
  EXPECT_EQ(keys, S({'a', 'b', IAC, 'c', 13}));
  // Only the client's own request gets an answer: a refusal of an option
  // the link does not know.
  EXPECT_EQ(replies, S({IAC, DONT, TTYPE}));
}

}  // namespace
