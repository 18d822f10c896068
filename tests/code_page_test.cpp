// The area file's code page (/CP): UTF-8 lists converted into each of the
// five pages, the fallbacks, the cut on characters, the case of its
// letters, its glyphs on a terminal, and the tables against the host's
// iconv.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <iconv.h>
#endif

#include <filesystem>

#include "platform/code_pages.h"
#include "test_support.h"
#include "text/code_page_text.h"

namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)


struct Case {
  const char* what;
  std::string page;  // the /CP value, or none
  std::string list;
  std::string tag;          // the area's tag and description, in the page
  std::string description;  // what the area's description becomes
};

TEST(CodePage, Utf8ListsComeIntoThePage) {
  const std::string ohs(70, 'x');
  std::string umlauts;
  for (int i = 0; i < 70; ++i) umlauts += "\xC3\xB6";
  const Case cases[] = {
      {"a byte-order mark and an accent, into 850", "850", "\xEF\xBB\xBF" "A.ECHO Caf\xC3\xA9 cr\xC3\xA8me\r\n",
       "A.ECHO", "Caf\x82 cr\x8Ame"},
      {"Cyrillic into 866", "866", "RU.CHAT \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n", "RU.CHAT",
       "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"a list already in 437 passes unchanged", "437", "A.ECHO Caf\x82 \x94l\r\n", "A.ECHO", "Caf\x82 \x94l"},
      {"punctuation and a sign 437 lacks", "437",
       "A.ECHO It\xE2\x80\x99s \xE2\x80\x9Cnew\xE2\x80\x9D \xE2\x80\x93 so\xE2\x80\xA6 \xE2\x82\xAC 5\r\n", "A.ECHO",
       "It's \"new\" - so... ? 5"},
      {"a letter 866 lacks falls back to its base", "866", "A.ECHO Espa\xC3\xB1ol\r\n", "A.ECHO", "Espanol"},
      {"the cut falls on characters", "850", "A.ECHO " + umlauts + "\r\n", "A.ECHO", std::string(60, '\x94')},
      {"Cyrillic tags match whatever their case, in 866", "866",
       "\xD1\x84\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC Forum\r\n", "\x94\x8E\x90\x93\x8C", "Forum"},
      // Mended: without /CP the UTF-8 bytes passed into the area file; they
      // now come into CP865, the page the screen and the log assume.
      {"without /CP UTF-8 comes into 865", "", "A.ECHO Caf\xC3\xA9 \xC3\xB8l\r\n", "A.ECHO", "Caf\x82 \x9Bl"},
      {"a Notepad Unicode list, into 865", "", std::string("\xFF\xFE" "A\0.\0E\0C\0H\0O\0 \0\xE9\0\r\0\n\0", 22),
       "A.ECHO", "\x82"},
      {"UTF-16 big-endian with /CP:850", "850", std::string("\xFE\xFF\0A\0.\0E\0C\0H\0O\0 \0\xE9", 18), "A.ECHO",
       "\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string area = AreaFileBytes({{c.tag, c.tag}});
    WriteBytes(dir / "IMAIL.AR", area);
    WriteBytes(dir / "LIST.NA", c.list);
    std::vector<std::string> args = {"LIST.NA"};
    if (!c.page.empty()) args.push_back("/CP:" + c.page);
    const auto out = RunInProcess(args, dir.path());
    EXPECT_EQ(out.exit_code, 0) << out.screen;
    EXPECT_EQ(ReadBytes(dir / kNew), WithDescription(area, c.description));
    // Every character found its letter: nothing to tell.
    EXPECT_EQ(out.error, "");
  }
}

// Without /CP, a list whose letters CP865 lacks is converted as well as it
// can be, and one line names the /CP that would keep them.
TEST(CodePage, LettersTheDefaultPageLacksAreToldOf) {
  TempDir dir;
  const std::string area = AreaFileBytes({{"RU.CHAT", "RU.CHAT"}, {"PL", "PL"}});
  WriteBytes(dir / "IMAIL.AR", area);
  WriteBytes(dir / "RU.NA", "RU.CHAT \xD0\x9F\xD1\x80\xD0\xB8 ok\r\n");
  WriteBytes(dir / "PL.NA", "PL \xC5\x81\xC3\xB3" "d\xC5\xBA\r\n");
  const auto out = RunInProcess({"RU.NA", "PL.NA", "/LOG:q.log"}, dir.path());
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.error,
            "quilltag: RU.NA holds letters that CP865 lacks; they were written as their base letters or \"?\"; "
            "/CP:866 names a code page that keeps them\n"
            "quilltag: PL.NA holds letters that CP865 lacks; they were written as their base letters or \"?\"; "
            "/CP:852 names a code page that keeps them\n");
  std::string expected = WithDescription(area.substr(0, 2228), "??? ok");
  expected += WithDescription(area.substr(2228), "?\xA2" "dz");
  EXPECT_EQ(ReadBytes(dir / kNew), expected);
  const std::string log = qt_test::ReadLog(dir / "q.log");
  EXPECT_NE(log.find("list RU.NA: 1 description, converted from UTF-8 to CP865"), std::string::npos) << log;
  EXPECT_NE(log.find("PL.NA holds letters that CP865 lacks"), std::string::npos) << log;
}

// The UTF-8 look at a list, which steps over runs of ASCII: one character
// beyond ASCII, whole or broken, at every place in a run of ASCII, the
// bytes fed whole or in two pieces split anywhere.
TEST(Utf8Scan, FindsTheOneCharacterBeyondAsciiWhereverItStands) {
  const struct {
    std::string bytes;
    bool utf8;
  } characters[] = {{"\xC3\xA9", true}, {"\xE2\x80\x99", true}, {"\xF0\x9F\x98\x80", true},
                    {"\xE9", false},     {"\xC3", false},         {"\xC3\x41", false},
                    {"\x80", false}};
  for (const auto& c : characters) {
    for (std::size_t at = 0; at <= 70; ++at) {
      const std::string text = std::string(at, 'a') + c.bytes + std::string(70 - at, 'b');
      const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
      for (std::size_t split = 0; split <= text.size(); split += 7) {
        quilltag::Utf8Scan scan;
        scan.Feed(bytes, split);
        scan.Feed(bytes + split, text.size() - split);
        ASSERT_EQ(scan.IsUtf8WithHighBytes(), c.utf8) << "at " << at << ", split at " << split;
      }
    }
  }
  quilltag::Utf8Scan ascii;
  const std::string plain(100, 'x');
  ascii.Feed(reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  EXPECT_FALSE(ascii.IsUtf8WithHighBytes());
}

TEST(CodePage, AnUnknownPageEndsTheRunBeforeAnyFile) {
  for (const char* value : {"/CP:1252", "/cp=85", "/CP", "/CP:8x6"}) {
    SCOPED_TRACE(value);
    TempDir dir;
    WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
    WriteBytes(dir / "LIST.NA", "A a\r\n");
    const auto out = RunInProcess({"LIST.NA", value}, dir.path());
    EXPECT_EQ(out.exit_code, 16);
    std::string expected = qt_test::Banner();
    expected.append("Unknown code page in /CP: use /CP:437, /CP:850, /CP:852, /CP:865 or /CP:866.\n");
    EXPECT_EQ(out.screen, expected);
    EXPECT_FALSE(qt_test::PathExists(dir / kNew));
  }
}

TEST(CodePage, ThePublishedSpanishEchoInEveryPage) {
  const std::string na = std::string(QUILLTAG_NA_DIR) + "/fsxnet_fsxinfo-zip-2019-06.na";
  if (!qt_test::PathExists(na)) GTEST_SKIP() << "no shared lists";
  const std::pair<const char*, const char*> pages[] = {
      {"437", "Espa\xA4ol General Chat"}, {"850", "Espa\xA4ol General Chat"}, {"852", "Espanol General Chat"},
      {"865", "Espa\xA4ol General Chat"}, {"866", "Espanol General Chat"},
  };
  for (const auto& [page, description] : pages) {
    SCOPED_TRACE(page);
    TempDir dir;
    std::filesystem::copy_file(na, dir / "FSXNET.NA");
    const std::string area = AreaFileBytes({{"FSX_ESP", "FSX_ESP"}});
    WriteBytes(dir / "IMAIL.AR", area);
    const auto out = RunInProcess({"FSXNET.NA", std::string("/CP:") + page}, dir.path());
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(ReadBytes(dir / kNew) == WithDescription(area, description));
  }
}

#ifndef _WIN32  // glibc's iconv, and a pseudo-terminal
TEST(CodePage, EveryHighByteIsWhatIconvSays) {
  for (const auto& page : quilltag::platform::kCodePages) {
    const std::string name = "CP" + std::to_string(page.number);
    SCOPED_TRACE(name);
    iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b <= 0xFF; ++b) {
      char in = static_cast<char>(b);
      unsigned char out[4] = {};
      char* in_p = &in;
      char* out_p = reinterpret_cast<char*>(out);
      std::size_t in_left = 1;
      std::size_t out_left = sizeof out;
      ASSERT_NE(::iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<std::size_t>(-1)) << b;
      const unsigned cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<unsigned>(out[3]) << 24;
      EXPECT_EQ(page.high[static_cast<std::size_t>(b - 0x80)], cp) << "byte " << b;
    }
    ::iconv_close(cd);
  }
}

TEST(CodePage, TheScreenShowsThePagesGlyphs) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"RU.CHAT", "RU.CHAT"}}));
  WriteBytes(dir / "LIST.NA", "RU.CHAT \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n");
  const auto out = qt_test::RunOnTerminal({"LIST.NA", "/CP:866"}, dir.path(),
                                          {{"IMAIL", std::nullopt}, {"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}}, 80);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_NE(out.screen.find("RU.CHAT -> \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), std::string::npos)
      << out.screen;
}
#endif

}  // namespace
