// Lists inside ZIP archives: the archive reader on archives the test makes,
// and build/quilltag run on them as a sysop names them.
#include <gtest/gtest.h>

#include <zlib.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>

#include "lists/zip_archive.h"
#include "test_support.h"

namespace {

using qt_test::AreaFileBytes;
using qt_test::Banner;
using qt_test::kDone;
using qt_test::ReadBytes;
using qt_test::Replaced;
using qt_test::RunProgram;
using qt_test::TempDir;
using qt_test::Totals;
using qt_test::WriteBytes;

const std::map<std::string, std::optional<std::string>> kNoImail = {{"IMAIL", std::nullopt}};

// One member of an archive the test makes, and how it is to be spoiled.
struct Entry {
  std::string name;
  std::string data;
  std::uint16_t method = 8;  // 0 stored, 8 deflated, anything else as it is
  std::uint16_t flags = 0;
  bool wrong_crc = false;
};

struct Shape {
  bool zip64_locator = false;
  bool directory_beyond_end = false;  // the end record points past the bytes
  bool damaged_directory = false;
};

void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string Deflated(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string MakeZip(const std::vector<Entry>& entries, const Shape& shape = {}) {
  std::string zip;
  std::string directory;
  for (const Entry& e : entries) {
    const std::string packed = e.method == 8 ? Deflated(e.data) : e.data;
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    if (e.wrong_crc) crc ^= 1;
    const auto offset = static_cast<std::uint32_t>(zip.size());
    std::string header;
    Put16(header, 20);
    Put16(header, e.flags);
    Put16(header, e.method);
    Put16(header, 0);
    Put16(header, 0x5821);
    Put32(header, crc);
    Put32(header, static_cast<std::uint32_t>(packed.size()));
    Put32(header, static_cast<std::uint32_t>(e.data.size()));
    Put16(header, static_cast<std::uint32_t>(e.name.size()));
    Put16(header, 0);
    Put32(zip, 0x04034b50);
    zip += header + e.name + packed;
    Put32(directory, shape.damaged_directory ? 0x12345678 : 0x02014b50);
    Put16(directory, 20);
    directory += header;
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, offset);
    directory += e.name;
  }
  const auto at = static_cast<std::uint32_t>(zip.size());
  zip += directory;
  if (shape.zip64_locator) {
    Put32(zip, 0x07064b50);
    zip += std::string(16, '\0');
  }
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, static_cast<std::uint32_t>(entries.size()));
  Put16(zip, static_cast<std::uint32_t>(entries.size()));
  Put32(zip, static_cast<std::uint32_t>(directory.size()));
  Put32(zip, shape.directory_beyond_end ? at + 100000 : at);
  Put16(zip, 0);
  return zip;
}

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// ------------------------------------------------------------- the reader

TEST(ZipArchive, ReadsTheNaMembersInOrder) {
  const std::string zip = MakeZip({{"FSXNET.NA", "FSX_GEN General\r\n", 8},
                                   {"README.TXT", "not a list", 8},
                                   {"lists/old/Other.na", "FSX_BBS Boards\r\n", 0}});
  ASSERT_TRUE(quilltag::IsZipArchive(Bytes(zip)));
  const quilltag::ZipListing listing = quilltag::ReadNaMembers(Bytes(zip));
  EXPECT_EQ(listing.refusal, "");
  ASSERT_EQ(listing.members.size(), 2u);
  EXPECT_EQ(listing.members[0].name, "FSXNET.NA");
  EXPECT_EQ(std::string(listing.members[0].bytes.begin(), listing.members[0].bytes.end()), "FSX_GEN General\r\n");
  EXPECT_EQ(listing.members[1].name, "lists/old/Other.na");
  EXPECT_EQ(std::string(listing.members[1].bytes.begin(), listing.members[1].bytes.end()), "FSX_BBS Boards\r\n");
}

TEST(ZipArchive, RefusesWhatItCannotReadSafely) {
  struct Case {
    const char* name;
    std::string zip;
    std::string archive_refusal;
    std::string member_refusal;
  };
  const std::string big(17u << 20, ' ');
  const Case cases[] = {
      {"bzip2", MakeZip({{"A.NA", "x", 12}}), "", "it is packed with bzip2, which QUILLTAG does not read"},
      {"implode", MakeZip({{"A.NA", "x", 6}}), "", "it is packed with implode, which QUILLTAG does not read"},
      {"encrypted", MakeZip({{"A.NA", "A a\r\n", 8, 1}}), "", "it is encrypted"},
      {"wrong CRC", MakeZip({{"A.NA", "A a\r\n", 8, 0, true}}), "", "its CRC does not match"},
      {"too large deflated", MakeZip({{"A.NA", big, 8}}), "", "it is larger than 16 MiB unpacked"},
      {"too large stored", MakeZip({{"A.NA", big, 0}}), "", "it is larger than 16 MiB unpacked"},
      {"damaged deflate", [] {
         std::string zip = MakeZip({{"A.NA", std::string(1000, 'a'), 8}});
         zip[30 + 4] = '\xFF';  // the first block: a type deflate does not have
         return zip;
       }(), "", "its deflated data is damaged"},
      {"ZIP64", MakeZip({{"A.NA", "A a\r\n"}}, {true, false, false}), "it is a ZIP64 archive, which QUILLTAG does not read", ""},
      {"truncated", MakeZip({{"A.NA", "A a\r\n"}}, {false, true, false}), "the archive is truncated", ""},
      {"damaged directory", MakeZip({{"A.NA", "A a\r\n"}}, {false, false, true}), "its central directory is damaged", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(quilltag::IsZipArchive(Bytes(c.zip)));
    const quilltag::ZipListing listing = quilltag::ReadNaMembers(Bytes(c.zip));
    EXPECT_EQ(listing.refusal, c.archive_refusal);
    if (!c.member_refusal.empty()) {
      ASSERT_EQ(listing.members.size(), 1u);
      EXPECT_EQ(listing.members[0].refusal, c.member_refusal);
      EXPECT_TRUE(listing.members[0].bytes.empty());
    } else {
      EXPECT_TRUE(listing.members.empty());
    }
  }
}

TEST(ZipArchive, OnlyASignatureAndAnEndRecordMakeAnArchive) {
  EXPECT_FALSE(quilltag::IsZipArchive(Bytes("PK\x03\x04 but a text list")));
  std::string zip = MakeZip({{"A.NA", "A a\r\n"}});
  EXPECT_FALSE(quilltag::IsZipArchive(Bytes(zip.substr(0, zip.size() - 10))));  // no end record left
  EXPECT_FALSE(quilltag::IsZipArchive(Bytes("X" + zip)));
}

// ------------------------------------------------------------ whole runs

TEST(ZipLists, APackNamedAsAListIsReadAsItsLists) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"FSX_GEN", "FSX_GEN"}, {"FSX_BBS", ""}, {"FSX_NET", "FSX_NET"}}));
  WriteBytes(dir / "FSXINFO.ZIP", MakeZip({{"FSXNET.NA", "FSX_GEN General Chat\r\nFSX_NET First\r\n", 8},
                                            {"README.TXT", "x", 8},
                                            {"extra/MORE.NA", "FSX_BBS BBS Support\r\nFSX_NET Second\r\n", 0}}));
  const auto out = RunProgram({"/LOG:N.LOG", "FSXINFO.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("FSX_GEN", "General Chat") + Replaced("FSX_BBS", "BBS Support") +
                            Replaced("FSX_NET", "First") + kDone + Totals(4, 3));
  EXPECT_EQ(out.error, "");
  const std::string log = ReadBytes(dir / "N.LOG");
  EXPECT_NE(log.find(" QTAG list FSXINFO.ZIP:FSXNET.NA: 2 descriptions\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" QTAG list FSXINFO.ZIP:extra/MORE.NA: 2 descriptions\n"), std::string::npos) << log;
}

TEST(ZipLists, ARefusedPackCountsAsAMissingList) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "BZ.ZIP", MakeZip({{"A.NA", "A a\r\n", 12}}));
  WriteBytes(dir / "DOCS.ZIP", MakeZip({{"README.TXT", "x"}}));
  WriteBytes(dir / "BIG.ZIP", MakeZip({{"A.NA", "A a\r\n"}}, {true, false, false}));
  WriteBytes(dir / "GOOD.NA", "A Alpha\r\n");
  auto out = RunProgram({"BZ.ZIP", "DOCS.ZIP", "BIG.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.screen, Banner() + Totals(0, 0));
  EXPECT_EQ(out.error,
            "quilltag: cannot read BZ.ZIP:A.NA: it is packed with bzip2, which QUILLTAG does not read\n"
            "quilltag: no .NA list in DOCS.ZIP\n"
            "quilltag: cannot read BIG.ZIP: it is a ZIP64 archive, which QUILLTAG does not read\n"
            // Mended: "no list found: none of the lists named exists", while
            // all three exist.
            "quilltag: no list could be read; nothing was written\n");
  EXPECT_FALSE(qt_test::PathExists(dir / "IMAIL-AR.NEW"));
  // Beside a good list the run goes on with it.
  out = RunProgram({"BZ.ZIP", "GOOD.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
}

TEST(ZipLists, AnEmptyFirstMemberStopsTheRunAsAnEmptyFirstListDoes) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "P.ZIP", MakeZip({{"EMPTY.NA", "; nothing\r\n"}, {"FULL.NA", "A Alpha\r\n"}}));
  const auto out = RunProgram({"P.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 14);
  EXPECT_EQ(out.screen, Banner() + "No Descriptions found in input file!\n");
  EXPECT_EQ(out.error, "quilltag: no description found in P.ZIP:EMPTY.NA, the first list read; nothing was written\n");
}

TEST(ZipLists, ATextListThatBeginsWithPkIsAList) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"PK\x03\x04", "PK\x03\x04"}, {"B", "B"}}));
  WriteBytes(dir / "L.NA", "PK\x03\x04 Looks like an archive\r\nB Beta\r\n");
  const auto out = RunProgram({"L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("PK\x03\x04", "Looks like an archive") + Replaced("B", "Beta") + kDone +
                            Totals(2, 2));
}

TEST(ZipLists, Utf8InsideAPackUnderCp437) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"FSX_ESP", "FSX_ESP"}}));
  WriteBytes(dir / "P.ZIP", MakeZip({{"FSXNET.NA", "FSX_ESP Espa\xC3\xB1ol General Chat\r\n"}}));
  const auto out = RunProgram({"/CP:437", "P.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("FSX_ESP", "Espa\xA4ol General Chat") + kDone + Totals(1, 1));
}

TEST(ZipLists, TheRealFsxNetListInsideAPack) {
  const std::string na = std::string(QUILLTAG_NA_DIR) + "/fsxnet_infopack-2025.na";
  if (!qt_test::PathExists(na)) GTEST_SKIP() << "no shared lists";
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"FSX_GEN", "FSX_GEN"}}));
  WriteBytes(dir / "L.NA", ReadBytes(na));
  WriteBytes(dir / "FSXINFO.ZIP", MakeZip({{"FSXNET.NA", ReadBytes(na)}}));
  const auto plain = RunProgram({"L.NA"}, dir.path(), kNoImail);
  const std::string plain_new = ReadBytes(dir / "IMAIL-AR.NEW");
  const auto packed = RunProgram({"FSXINFO.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(packed.exit_code, 0);
  EXPECT_EQ(packed.screen, plain.screen);
  EXPECT_TRUE(ReadBytes(dir / "IMAIL-AR.NEW") == plain_new);
}

#ifndef _WIN32  // POSIX only
TEST(ZipLists, APackThroughAPipeGivesWhatAFileGives) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  const std::string zip = MakeZip({{"A.NA", "A Alpha\r\n"}});
  ASSERT_EQ(::mkfifo((dir / "P.ZIP").c_str(), 0600), 0);
  qt_test::ProgramOptions writer;
  writer.meanwhile = [&] {
    const int fd = ::open((dir / "P.ZIP").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
    ::close(fd);
  };
  const auto out = RunProgram({"P.ZIP"}, dir.path(), kNoImail, "", 0, writer);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
}
#endif

}  // namespace
