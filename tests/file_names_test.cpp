#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "test_support.h"
#include "text/file_names.h"

namespace quilltag {
namespace {

using qt_test::TempDir;

TEST(AddBackslash, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"C:", "C:"},
      {"C:/MAIL", "C:\\MAIL\\"},
      {"C:\\MAIL\\", "C:\\MAIL\\"},
      {"C:\\MAIL", "C:\\MAIL\\"},
      {"x", "x\\"},
      {"\\", "\\"},
      {"ab", "ab\\"},
      {"/srv/fido/", "\\srv\\fido\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AddBackslash(String255(in)).Str(), out) << in;
  // Mended: a name of 255 characters had no room left for the backslash,
  // and the file beside it was looked for in the wrong place.
  EXPECT_EQ(AddBackslash(String255(std::string(255, 'd'))).Str(), std::string(255, 'd') + "\\");
  EXPECT_EQ(AddBackslash(NameString(std::string(kNameMax, 'd'))).Str(), std::string(kNameMax, 'd'));
}

TEST(DirectoryPrefix, EndsAtTheLastBackslashSlashOrDriveColon) {
  const std::pair<std::string, std::string> cases[] = {
      {"IMAIL.AR", ""},
      {"C:IMAIL.AR", "C:"},
      {"C:\\IMAIL\\IMAIL.AR", "C:\\IMAIL\\"},
      {"\\srv\\fido/imail.ar", "\\srv\\fido/"},
      {"/srv/fido/", "/srv/fido/"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DirectoryPrefix(String255(in)).Str(), out) << in;
}

TEST(FileExists, FilesOfAnyKindButNotDirectories) {
  TempDir dir;
  qt_test::WriteBytes(dir / "plain", "x");
  qt_test::WriteBytes(dir / ".hidden", "");
  qt_test::WriteBytes(dir / "readonly", "x");
  std::filesystem::permissions(dir / "readonly", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir / "sub");

  EXPECT_TRUE(FileExists(String255(dir / "plain")));
  EXPECT_TRUE(FileExists(String255(dir / ".hidden")));
  EXPECT_TRUE(FileExists(String255(dir / "readonly")));
  EXPECT_FALSE(FileExists(String255(dir / "sub")));
  EXPECT_FALSE(FileExists(String255(dir / "missing")));
  EXPECT_FALSE(FileExists(String255("")));
  EXPECT_FALSE(FileExists(String255("C:\\")));
  EXPECT_FALSE(FileExists(String255("Z:\\")));
}

#ifndef _WIN32  // POSIX maps DOS names; Windows takes them as they are
TEST(DosNames, BackslashesAndCaseOfEachComponent) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Fido/Imail");
  qt_test::WriteBytes(dir / "Fido/Imail/imail.ar", "x");
  // Backslashes become slashes, and each component is found in any case.
  std::string dos = dir.path() + "\\FIDO\\imail\\IMAIL.AR";
  EXPECT_TRUE(FileExists(String255(dos)));
  EXPECT_EQ(platform::HostName(dos), dir / "Fido/Imail/imail.ar");
  // The exact name wins where it exists.
  qt_test::WriteBytes(dir / "Fido/Imail/IMAIL.AR", "y");
  EXPECT_EQ(platform::HostName(dir / "Fido/Imail/IMAIL.AR"), dir / "Fido/Imail/IMAIL.AR");
  // A missing component leaves the rest as written.
  EXPECT_EQ(platform::HostName(dir / "NoSuch/IMAIL.AR"), dir / "NoSuch/IMAIL.AR");
}
#endif

TEST(DosNames, NamesLongerThan79CharactersAreUsedWhole) {
  TempDir dir;
  const std::string name = dir / (std::string(120, 'n') + ".na");
  qt_test::WriteBytes(name, "x");
  EXPECT_TRUE(FileExists(String255(name)));
  EXPECT_FALSE(FileExists(String255(name.substr(0, name.size() - 1))));
}

}  // namespace
}  // namespace quilltag
