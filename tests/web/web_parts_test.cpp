// The web console's own small parts: the request pieces it reads itself,
// the one-tap tokens, sessions and the login limit, the page's messages and
// keys, the [web] settings, the password file.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "web/browser_messages.h"
#include "web/page_token.h"
#include "web/password_file.h"
#include "web/sessions.h"
#include "web/web_input.h"
#include "web/web_settings.h"

namespace {

using namespace web;

// Owns a fresh directory for one test and removes it with its contents at scope end, also when an
// ASSERT returns early. Files kept in it must not be needed after the object is gone.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vantorel-web-test.XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The name must match whole: one more letter before or after it gives nothing. Blanks around the
// name and the value are dropped, and so are the quotes around the value. A name without an equals
// sign counts as absent.
TEST(WebInput, CookieValue) {
  struct Case {
    const char* header;
    std::optional<std::string> value;
  } cases[] = {
      {"vantorel_session=abc", "abc"},
      {"a=1; vantorel_session=abc; b=2", "abc"},
      {"a=1;vantorel_session = \"abc\" ", "abc"},
      {"xvantorel_session=abc", std::nullopt},
      {"vantorel_sessionx=abc", std::nullopt},
      {"vantorel_session", std::nullopt},
      {"", std::nullopt},
      {";;;=;", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CookieValue(c.header, "vantorel_session"), c.value) << c.header;
}

// An absent field and an empty one differ: "passwords=abc" gives nothing, while "password=" and a
// bare "password" give an empty string. A broken percent escape voids the value instead of being
// passed through, and %00 yields a string of one zero byte, so callers cannot treat the result as
// a C string.
TEST(WebInput, FormValue) {
  struct Case {
    const char* text;
    std::optional<std::string> value;
  } cases[] = {
      {"password=abc", "abc"},
      {"x=1&password=a+b%26c%3D", "a b&c="},
      {"password=", ""},
      {"password", ""},
      {"passwords=abc", std::nullopt},
      {"password=%zz", std::nullopt},
      {"password=%4", std::nullopt},
      {"password=%", std::nullopt},
      {"t=1.2.3.x&password=%00", std::string(1, '\0')},
  };
  for (const Case& c : cases) EXPECT_EQ(FormValue(c.text, "password"), c.value) << c.text;
}

// A fixed key, the same on each call, so that a token made in one place can be read with the key
// from another.
LinkKey TestKey() {
  LinkKey k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i * 7);
  return k;
}

// A token is node, start, expiry and MAC, joined by dots. The altered ones mostly keep the genuine
// MAC and change the text before it. "03" is the same number as "3" and must still fail, so
// comparing parsed numbers would not be enough.
TEST(PageToken, RoundTripAndEveryAlterationRefused) {
  const LinkKey key = TestKey();
  const std::string token = MakePageToken(key, 3, 1000, 1900);
  auto claim = ReadPageToken(key, token);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->node, 3);
  EXPECT_EQ(claim->start, 1000);
  EXPECT_EQ(claim->expiry, 1900);
  LinkKey other = key;
  // One flipped bit makes a different key, under which the genuine token must fail.
  other[0] ^= 1;
  EXPECT_FALSE(ReadPageToken(other, token));
  const std::string mac = token.substr(token.rfind('.') + 1);
  for (const std::string& bad : std::vector<std::string>
       {"4.1000.1900." + mac, "3.1001.1900." + mac, "3.1000.1901." + mac, "03.1000.1900." + mac,
        "3.1000.1900." + mac.substr(1), "3.1000.1900." + mac + "A", std::string("3.1000.1900"), std::string("3.1000.1900.") + mac + ".",
        std::string(""), std::string("...."), "-3.1000.1900." + mac, "256.1000.1900." + mac}) {
    EXPECT_FALSE(ReadPageToken(key, bad)) << bad;
  }
  // Each character of the MAC counts.
  for (size_t i = token.rfind('.') + 1; i < token.size(); ++i) {
    std::string t = token;
    // An 'A' becomes 'B' and anything else becomes 'A', so the character is sure to differ from
    // the one it replaces.
    t[i] = t[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ReadPageToken(key, t)) << t;
  }
}

// Times are plain numbers handed in by the test, so nothing waits on a real clock.
TEST(PageToken, UsedOnceWithinItsTimeAndRememberedAcrossARestart) {
  TempDir dir;
  const std::string used_file = dir.Path() + "/used";
  const LinkKey key = TestKey();
  // Signs and reads back a genuine token, so the refusals below come from Use and not from the
  // MAC. The dereference needs ReadPageToken to leave the time rules alone: even the claim from
  // 5900 to 5000 must be readable.
  auto claim = [&](int64_t start, int64_t expiry) { return *ReadPageToken(key, MakePageToken(key, 1, start, expiry)); };
  UsedTokens used(used_file);
  // No such file exists yet in the fresh directory, and Load has to cope with that.
  used.Load(5000);
  EXPECT_TRUE(used.Use(claim(5000, 5900), 5100));
  EXPECT_FALSE(used.Use(claim(5000, 5900), 5101)) << "used twice";
  EXPECT_FALSE(used.Use(claim(4000, 4900), 5100)) << "expired";
  // This token has started and not expired; its length of 3600 is what refuses it, where 900 was
  // accepted above.
  EXPECT_FALSE(used.Use(claim(5000, 5000 + 3600), 5100)) << "lives too long";
  EXPECT_FALSE(used.Use(claim(6000, 6900), 5100)) << "not yet";
  EXPECT_FALSE(used.Use(claim(5900, 5000), 5100)) << "ends before it starts";
  // A second object on the same file plays the restarted program: what it knows of earlier use can
  // come from the file alone.
  UsedTokens again(used_file);
  again.Load(5200);
  EXPECT_FALSE(again.Use(claim(5000, 5900), 5200)) << "used before the restart";
  // Same node and expiry but a start one later: that is another token, and the use of the first
  // must not block it.
  EXPECT_TRUE(again.Use(claim(5001, 5900), 5200));
  struct stat st {};
  ASSERT_EQ(::stat(used_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PageToken, KeyMadeOnceWithMode0600) {
  TempDir dir;
  const std::string path = LinkKeyPath(dir.Path());
  LinkKey a, b;
  std::string error;
  ASSERT_TRUE(LoadOrMakeLinkKey(path, &a, &error)) << error;
  // The second call finds the file of the first and must load it; making a new key here would void
  // the links already given out.
  ASSERT_TRUE(LoadOrMakeLinkKey(path, &b, &error)) << error;
  EXPECT_EQ(a, b);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // The temporary stream is closed at the end of this statement, so the five bytes are on file
  // before the next call reads them. A key file of the wrong size is an error.
  std::ofstream(path, std::ios::trunc) << "short";
  EXPECT_FALSE(LoadOrMakeLinkKey(path, &a, &error));
}

TEST(Sessions, LapseAfterTwelveHoursWithoutUse) {
  // sodium_init gives 0 the first time, 1 when it was already done and -1 on failure, hence the
  // comparison with zero or more.
  ASSERT_GE(sodium_init(), 0);
  SessionStore store;
  // The store is told the time by its caller, which lets the test step through hours at once.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(100);
  const std::string all = store.Create(0, t0);
  const std::string one = store.Create(4, t0);
  EXPECT_NE(all, one);
  EXPECT_GE(all.size(), 43u);
  ASSERT_TRUE(store.Find(all, t0 + std::chrono::hours(11)));
  // A successful Find counts as use. This one at 1 h moves the end of the session to 13 h, and the
  // check at exactly 13 h below must already fail.
  EXPECT_EQ(store.Find(one, t0 + std::chrono::hours(1))->node, 4);
  // Used at 11 h: good until 23 h.
  EXPECT_TRUE(store.Find(all, t0 + std::chrono::hours(22)));
  EXPECT_FALSE(store.Find(one, t0 + std::chrono::hours(13)));
  EXPECT_FALSE(store.Find(all + "x", t0));
  EXPECT_FALSE(store.Find("", t0));
  store.Remove(all);
  // The same moment was good before Remove, so the refusal is due to the removal and not to age.
  EXPECT_FALSE(store.Find(all, t0 + std::chrono::hours(22)));
}

// The limit slides: the failures fall at 0 to 4 s, and at 5 s the wait is 60 - 5 = 55, until the
// oldest is a minute old. At 60 s that one no longer counts, four remain and a login may be tried
// again.
TEST(Sessions, FiveFailedLoginsAMinutePerAddress) {
  LoginLimiter limiter;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(limiter.WaitSeconds("10.0.0.1", t0 + std::chrono::seconds(i)), 0) << i;
    limiter.Failed("10.0.0.1", t0 + std::chrono::seconds(i));
  }
  EXPECT_EQ(limiter.WaitSeconds("10.0.0.1", t0 + std::chrono::seconds(5)), 55);
  EXPECT_EQ(limiter.WaitSeconds("10.0.0.2", t0 + std::chrono::seconds(5)), 0) << "another address";
  EXPECT_EQ(limiter.WaitSeconds("10.0.0.1", t0 + std::chrono::seconds(60)), 0) << "the first is a minute old";
}

// A key is a 16-bit word with the PC scan code in the high byte and the character in the low one:
// Enter is 0x1C0D, while F1 has no character and is 0x3B00. Zero stands for a name that is
// refused, such as Shift-A, which the page sends as text instead.
TEST(PageMessages, NamedKeysAreThePcKeys) {
  struct Case {
    const char* name;
    uint16_t key;
  } cases[] = {
      {"F1", 0x3B00},      {"F10", 0x4400},     {"Shift-F1", 0x5400}, {"Ctrl-F10", 0x6700},
      {"Alt-F2", 0x6900},  {"Alt-C", 0x2E00},   {"Alt-H", 0x2300},    {"Alt-X", 0x2D00},
      {"PgUp", 0x4900},    {"PgDn", 0x5100},    {"Esc", 0x011B},      {"Enter", 0x1C0D},
      {"Backspace", 0x0E08}, {"Tab", 0x0F09},   {"Up", 0x4800},       {"Down", 0x5000},
      {"Left", 0x4B00},    {"Right", 0x4D00},   {"Home", 0x4700},     {"End", 0x4F00},
      {"Ins", 0x5200},     {"Del", 0x5300},     {"Ctrl-A", 0x1E01},   {"F11", 0},
      {"F0", 0},           {"Alt-1", 0},        {"Shift-A", 0},       {"x", 0},
      {"", 0},             {"Alt-", 0},         {"Shift-Esc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NamedKey(c.name), c.key) << c.name;
}

TEST(PageMessages, ReadPageMessage) {
  auto keys = [](const char* text) {
    auto m = ReadPageMessage(text);
    // A refused message or one of another kind gives the lone 0xFFFF, so it cannot pass for a
    // message with an empty key list.
    return m && m->kind == PageMessage::kKeys ? m->keys : std::vector<uint16_t>{0xFFFF};
  };
  EXPECT_EQ(ReadPageMessage(R"({"t":"attach","node":7})")->node, 7);
  EXPECT_EQ(ReadPageMessage(R"({"t":"detach"})")->kind, PageMessage::kDetach);
  EXPECT_EQ(keys(R"({"t":"key","k":"F1"})"), std::vector<uint16_t>{0x3B00});
  // Characters as the PC keys of them, CP437 for what is past ASCII; control
  // characters are not characters.
  EXPECT_EQ(keys(R"({"t":"text","s":"aA é\u001b[5~\r"})"),
            (std::vector<uint16_t>{0x1E61, 0x1E41, 0x3920, 0x0082, 0x1A5B, 0x0635, 0x297E}));
  for (const char* bad : {"", "{", "[]", "null", R"({"t":1})", R"({"t":"attach"})", R"({"t":"attach","node":0})",
                          R"({"t":"attach","node":256})", R"({"t":"attach","node":"1"})", R"({"t":"attach","node":1.5})",
                          R"({"t":"key","k":"F13"})", R"({"t":"key"})", R"({"t":"text","s":5})", R"({"t":"run"})"})
    EXPECT_FALSE(ReadPageMessage(bad)) << bad;
  // Well-formed JSON, refused for its length alone: 5000 characters are more than kMaxMessage,
  // 4096.
  EXPECT_FALSE(ReadPageMessage(R"({"t":"text","s":")" + std::string(5000, 'a') + "\"}"));
}

TEST(PageMessages, ScreenRunsHoldTheChangedCellsAsUnicode) {
  // A screen is 25 rows of 80 cells, two bytes a cell: the character, then its attribute.
  std::vector<uint8_t> before(25 * 160), now;
  for (size_t i = 0; i < before.size(); i += 2) before[i] = ' ', before[i + 1] = 0x07;
  now = before;
  now[0] = 0xDB, now[1] = 0x1F;          // a block on blue
  now[2 * 3] = 0xC9;                     // a frame corner three cells on: one run
  now[2 * 100] = 0, now[2 * 100 + 1] = 0x8C;  // byte 0 shows as a space, blinking
  const std::string m = ScreenMessage(25, before, now);
  // Cells 1 and 2 are unchanged but lie in the gap, so they are sent with their own attribute 07.
  // The keys come in alphabetical order because nlohmann::json keeps objects sorted.
  EXPECT_EQ(m, R"({"rows":25,"runs":[[0,"█  ╔","1F070707"],[100," ","8C"]],"t":"screen"})");
  EXPECT_EQ(ScreenMessage(25, now, now), R"({"rows":25,"runs":[],"t":"screen"})");
  const std::string all = ScreenMessage(25, {}, now);
  // With nothing before, the run goes on past cell 3: the blank after the corner belongs to it.
  EXPECT_NE(all.find(R"([[0,"█  ╔ )"), std::string::npos);
}

// A caller picks these texts, so quotes and control characters must be escaped and a byte that is
// not UTF-8 becomes the replacement character. The angle brackets pass unchanged: the page has to
// insert the strings as text and not as HTML.
TEST(PageMessages, CallerTextsAreJsonStringsWhateverTheyHold) {
  ListEntry e;
  e.node = 2;
  e.known = true;
  e.activity.kind = 2;
  e.activity.caller = "<b>\"x\"</b>\x1b[31m";
  e.activity.reason = std::string("bad \xff utf-8");
  e.seconds_left = 65;
  EXPECT_EQ(ListMessage({e}),
            R"({"nodes":[{"caller":"<b>\"x\"</b>\u001b[31m","known":true,"left":65,"node":2,"reason":"bad � utf-8","state":2}],"t":"list"})");
}

TEST(WebSettings, TheWebTable) {
  WebSettings s;
  // The key before [web] and the [node.3] table belong to others and must be passed over without
  // an error.
  ParseWebTable("on_page = \"x\"\n[web]\nurl = \"https://bbs.example.org/console/\"\nlisten = \"0.0.0.0:9000\"\n"
                "[node.3]\nprogram = \"uart\"\n",
                "test.toml", &s);
  EXPECT_EQ(s.url, "https://bbs.example.org/console/");
  EXPECT_EQ(s.listen, "0.0.0.0:9000");
  EXPECT_EQ(OriginOf(s.url), "https://bbs.example.org");
  // The slash at the end of the url is dropped from the path.
  EXPECT_EQ(PathOf(s.url), "/console");
  try {
    ParseWebTable("[web]\n\nlisen = \"x\"\n", "test.toml", &s);
    FAIL() << "an unknown key was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "test.toml:3: web.lisen: unknown key");
  }
  EXPECT_THROW(ParseWebTable("[web]\nurl = 5\n", "t", &s), std::runtime_error);
  EXPECT_THROW(ParseWebTable("[web]\nurl = \"ftp://x\"\n", "t", &s), std::runtime_error);
  EXPECT_THROW(ParseWebTable("web = 1\n", "t", &s), std::runtime_error);
  std::string host;
  unsigned short port = 0;
  EXPECT_TRUE(SplitListen("127.0.0.1:8023", &host, &port));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8023);
  EXPECT_TRUE(SplitListen("[::1]:80", &host, &port));
  EXPECT_EQ(host, "::1");
  // No host, no port, a port one above the 16-bit range and a port with a letter in it are
  // refused.
  for (const char* bad : {"8023", ":80", "host:", "h:65536", "h:8a"}) EXPECT_FALSE(SplitListen(bad, &host, &port)) << bad;
  EXPECT_EQ(OriginOf("http://h:81"), "http://h:81");
  EXPECT_EQ(OriginOf("h:81"), "");
}

TEST(PasswordFile, OnlyTheHashWithMode0600) {
  TempDir dir;
  const std::string path = dir.Path() + "/web.password";
  std::string error, hash;
  ASSERT_TRUE(WritePasswordFile(path, "open sesame", &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(ReadPasswordFile(path, &hash, &error)) << error;
  // rfind from position 0 finds the text at the very start or not at all, which makes it a test
  // for a prefix.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(hash.find("sesame"), std::string::npos);
  EXPECT_TRUE(PasswordMatches(hash, "open sesame"));
  EXPECT_FALSE(PasswordMatches(hash, "open sesame "));
  EXPECT_FALSE(PasswordMatches(hash, ""));
  // Puts the password itself where the hash should be, as someone editing the file by hand might.
  std::ofstream(path, std::ios::trunc) << "open sesame\n";
  EXPECT_FALSE(ReadPasswordFile(path, &hash, &error)) << "clear text is not a hash";
}

}  // namespace
