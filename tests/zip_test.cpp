// Lists inside ZIP archives: the archive reader on archives the test makes,
// and build/quilltag run on them as a sysop names them.
#include <gtest/gtest.h>

#include <zlib.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "lists/zip_archive.h"
#include "test_support.h"

namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)


// One member of an archive the test makes, and how it is to be spoiled.
struct Entry {
  std::string name;
  std::string data;
  // Only method 8 is compressed by Packed. Any other value goes into the headers over the plain
  // bytes, so a case can claim bzip2 (12) or implode (6) without holding such data.
  std::uint16_t method = 8;  // 0 stored, 8 deflated, anything else as it is
  // The general purpose flags, copied into both headers. Bit 0 marks the member as encrypted, so a
  // value of 1 makes the claim while the data stays plain.
  std::uint16_t flags = 0;
  bool wrong_crc = false;
};

// Faults of the archive as a whole, where Entry spoils a single member. The tests fill it by
// position, as in {true, false, false}, so the order of the fields must not change.
struct Shape {
  bool zip64_locator = false;
  bool directory_beyond_end = false;  // the end record points past the bytes
  bool damaged_directory = false;
};

// Writes the low 16 bits, low byte first as ZIP wants, and drops the higher ones: 0x5821 goes out
// as 21 58.
void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first, so the signature 0x04034b50 comes out as 50 4B 03 04, the "PK\x03\x04"
// that the tests look for.
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Packs the data in one call as a raw deflate stream. The negative window bits leave out the zlib
// header and trailer, which a ZIP member does not carry.
std::string Deflated(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream, since the bound depends on its settings. With this
  // much room a single deflate call with Z_FINISH can end the stream, so no output loop is needed.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case. Without this cut the spare zero bytes would be
  // counted in the packed size and stored in the archive.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One member as it stands in the archive: its data already packed.
struct RawEntry {
  std::string name;
  std::uint16_t method = 8;
  std::uint16_t flags = 0;
  std::string packed;
  // Kept apart from the length of `packed`, so a test can make the headers give a size that the
  // data does not have.
  std::uint32_t size = 0;  // unpacked, as the headers give it
  std::uint32_t crc = 0;
};

// The CRC and the size are those of the unpacked data, as the ZIP headers require, and are taken
// before any packing.
RawEntry Packed(const Entry& e) {
  std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
  // Turning over one bit is enough for a sure mismatch, while the data itself still unpacks.
  if (e.wrong_crc) crc ^= 1;
  return RawEntry{e.name, e.method, e.flags, e.method == 8 ? Deflated(e.data) : e.data,
                  static_cast<std::uint32_t>(e.data.size()), crc};
}

// The archive of the entries; each central-directory record stands
// `copies` times (all pointing at the one member), and the end record
// counts them in 16 bits, as a ZIP writer does.
std::string MakeRawZip(const std::vector<RawEntry>& entries, const Shape& shape = {}, int copies = 1) {
  std::string zip;
  std::string directory;
  std::size_t records = 0;
  for (const RawEntry& e : entries) {
    // Taken before the local header is written, so it is the distance from the start of the
    // archive to that header, as the central record must give it.
    const auto offset = static_cast<std::uint32_t>(zip.size());
    // The 26 bytes from the version needed to the extra-field length are the same in a local
    // header and in a central record. They are built once, so the two cannot disagree.
    std::string header;
    Put16(header, 20);
    Put16(header, e.flags);
    Put16(header, e.method);
    // The time is zero and the date is fixed, so the bytes do not depend on when the test runs.
    Put16(header, 0);
    Put16(header, 0x5821);
    Put32(header, e.crc);
    Put32(header, static_cast<std::uint32_t>(e.packed.size()));
    Put32(header, e.size);
    Put16(header, static_cast<std::uint32_t>(e.name.size()));
    Put16(header, 0);
    // The signature and the shared 26 bytes make 30, so a member's data starts at its offset + 30
    // + the length of its name.
    Put32(zip, 0x04034b50);
    zip += header + e.name + e.packed;
    // `records` counts copies and not members: one member with 200 copies gives 200 records, all
    // with the same offset.
    for (int copy = 0; copy < copies; ++copy, ++records) {
      // Only the signature of the central record is spoiled. The local header and the end record
      // stay whole, so the file is still taken for an archive.
      Put32(directory, shape.damaged_directory ? 0x12345678 : 0x02014b50);
      Put16(directory, 20);
      directory += header;
      Put16(directory, 0);  // comment
      Put16(directory, 0);  // disk
      Put16(directory, 0);
      Put32(directory, 0);
      // This field stands 42 bytes into the record: 4 signature, 2 version, 26 shared, 6 for
      // comment, disk and internal attributes, 4 external attributes. The test that moves a
      // member's offset relies on that place.
      Put32(directory, offset);
      directory += e.name;
    }
  }
  // The directory starts where the members end. This must be read before the directory is
  // appended.
  const auto at = static_cast<std::uint32_t>(zip.size());
  zip += directory;
  // The ZIP64 locator is 20 bytes, 4 of signature and 16 of content, and must stand directly
  // before the end record, where a reader looks for it. The content can stay zero, as the reader
  // is to refuse the archive and not follow it.
  if (shape.zip64_locator) {
    Put32(zip, 0x07064b50);
    zip += std::string(16, '\0');
  }
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  // The mask makes the count wrap: 70001 records are written as 70001 - 65536 = 4465.
  Put16(zip, static_cast<std::uint32_t>(records & 0xFFFF));
  Put16(zip, static_cast<std::uint32_t>(records & 0xFFFF));
  Put32(zip, static_cast<std::uint32_t>(directory.size()));
  Put32(zip, shape.directory_beyond_end ? at + 100000 : at);
  // A comment length of zero, so the 22 bytes of the end record are the last of the file. Tests
  // that cut the tail rely on this.
  Put16(zip, 0);
  return zip;
}

std::string MakeZip(const std::vector<Entry>& entries, const Shape& shape = {}) {
  std::vector<RawEntry> raw;
  for (const Entry& e : entries) raw.push_back(Packed(e));
  return MakeRawZip(raw, shape);
}

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// The listing of an archive with every member unpacked, as the reader gives
// them one at a time.
struct Unpacked {
  std::string refusal;
  struct Member {
    std::string name;
    std::vector<unsigned char> bytes;
    std::string refusal;
  };
  std::vector<Member> members;
};
// Lists first, then unpacks from the same bytes, since an entry only describes where its member
// lies. A refused member is kept with its reason and does not stop the loop, so a test can look at
// the others.
Unpacked ReadNaMembers(const std::vector<unsigned char>& bytes) {
  const quilltag::ZipListing listing = quilltag::ListNaMembers(bytes);
  Unpacked all{listing.refusal, {}};
  for (const quilltag::ZipEntry& entry : listing.members) {
    quilltag::ZipMember member = quilltag::UnpackMember(bytes, entry);
    all.members.push_back({entry.name, std::move(member.bytes), member.refusal});
  }
  return all;
}

// ------------------------------------------------------------- the reader

TEST(ZipArchive, ReadsTheNaMembersInOrder) {
  // README.TXT must be passed over, "Other.na" shows that the extension counts in either case, and
  // its folder must stay in the name. One list is deflated and one stored, so both ways of
  // unpacking are covered.
  const std::string zip = MakeZip({{"FSXNET.NA", "FSX_GEN General\r\n", 8},
                                   {"README.TXT", "not a list", 8},
                                   {"lists/old/Other.na", "FSX_BBS Boards\r\n", 0}});
  ASSERT_TRUE(quilltag::IsZipArchive(Bytes(zip)));
  const Unpacked listing = ReadNaMembers(Bytes(zip));
  EXPECT_EQ(listing.refusal, "");
  ASSERT_EQ(listing.members.size(), 2u);
  EXPECT_EQ(listing.members[0].name, "FSXNET.NA");
  EXPECT_EQ(std::string(listing.members[0].bytes.begin(), listing.members[0].bytes.end()), "FSX_GEN General\r\n");
  EXPECT_EQ(listing.members[1].name, "lists/old/Other.na");
  EXPECT_EQ(std::string(listing.members[1].bytes.begin(), listing.members[1].bytes.end()), "FSX_BBS Boards\r\n");
}

TEST(ZipArchive, RefusesWhatItCannotReadSafely) {
  // A case fills one of the two refusals. An archive refusal means that no member may be listed; a
  // member refusal means that the one member is listed and fails when unpacked.
  struct Case {
    const char* name;
    std::string zip;
    std::string archive_refusal;
    std::string member_refusal;
  };
  // 1 MiB over the limit of 16 MiB for a member. Spaces deflate to very little, so the deflated
  // case must be judged by its unpacked size.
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
         // The data starts at 34, after 30 bytes of local header and the 4 of "A.NA". In 0xFF the
         // three low bits are set: a last block, of the reserved type 3.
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
    const Unpacked listing = ReadNaMembers(Bytes(c.zip));
    EXPECT_EQ(listing.refusal, c.archive_refusal);
    if (!c.member_refusal.empty()) {
      // ASSERT and not EXPECT, because the next lines index the first member.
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
  // Ten of the end record's 22 bytes are gone, so what remains is too short to be one.
  EXPECT_FALSE(quilltag::IsZipArchive(Bytes(zip.substr(0, zip.size() - 10))));  // no end record left
  // One byte in front moves the signature away from offset 0, where it has to stand, though the
  // end record is still whole.
  EXPECT_FALSE(quilltag::IsZipArchive(Bytes("X" + zip)));
}

// ------------------------------------------------------------ whole runs

TEST(ZipLists, APackNamedAsAListIsReadAsItsLists) {
  TempDir dir;
  // The screen follows the order of the areas here, GEN, BBS, NET, and not that of the lists.
  // FSX_BBS has an empty description and is filled in all the same.
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"FSX_GEN", "FSX_GEN"}, {"FSX_BBS", ""}, {"FSX_NET", "FSX_NET"}}));
  WriteBytes(dir / "FSXINFO.ZIP", MakeZip({{"FSXNET.NA", "FSX_GEN General Chat\r\nFSX_NET First\r\n", 8},
                                            {"README.TXT", "x", 8},
                                            {"extra/MORE.NA", "FSX_BBS BBS Support\r\nFSX_NET Second\r\n", 0}}));
  const auto out = RunProgram({"/LOG:N.LOG", "FSXINFO.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  // FSX_NET stands in both lists and the first one read wins, so "Second" does not show. The
  // totals are the 2 + 2 descriptions the log tells of and the 3 areas replaced.
  EXPECT_EQ(out.screen, Banner() + Replaced("FSX_GEN", "General Chat") + Replaced("FSX_BBS", "BBS Support") +
                            Replaced("FSX_NET", "First") + kDone + Totals(4, 3));
  EXPECT_EQ(out.error, "");
  const std::string log = qt_test::ReadLog(dir / "N.LOG");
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
  // Three kinds of failure at once: a member that cannot be unpacked, a pack without a list, and a
  // pack refused as a whole. The messages come in the order of the command line.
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

// Mended: an empty first member ended the run with 14; the run goes on
// with the next member, as with the next list.
TEST(ZipLists, AnEmptyFirstMemberIsToldOfAndTheNextIsRead) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "P.ZIP", MakeZip({{"EMPTY.NA", "; nothing\r\n"}, {"FULL.NA", "A Alpha\r\n"}}));
  auto out = RunProgram({"P.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen, Banner() + "No Descriptions found in input file!\n" + Replaced("A", "Alpha") + kDone +
                            Totals(1, 1));
  WriteBytes(dir / "Q.ZIP", MakeZip({{"EMPTY.NA", "; nothing\r\n"}}));
  out = RunProgram({"Q.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 14);
  EXPECT_EQ(out.error, "quilltag: no list read holds a description; nothing was written\n");
}

TEST(ZipLists, ATextListThatBeginsWithPkIsAList) {
  TempDir dir;
  // The area's name is the ZIP signature itself, so the replacement on the screen proves that the
  // line was read as a list entry.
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
  // C3 B1 is the UTF-8 form of n with a tilde, which code page 437 holds as the one byte A4.
  // Unpacking must hand the bytes on unchanged for the conversion to work as in a plain list.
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
  // Read before the second run, which writes its result under the same name.
  const std::string plain_new = ReadBytes(dir / "IMAIL-AR.NEW");
  const auto packed = RunProgram({"FSXINFO.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(packed.exit_code, 0);
  EXPECT_EQ(packed.screen, plain.screen);
  // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
  EXPECT_TRUE(ReadBytes(dir / "IMAIL-AR.NEW") == plain_new);
}

#ifndef _WIN32  // POSIX only
TEST(ZipLists, APackThroughAPipeGivesWhatAFileGives) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  const std::string zip = MakeZip({{"A.NA", "A Alpha\r\n"}});
  // A FIFO cannot be rewound and gives its bytes once, so the program has to tell a pack from a
  // text and unpack it out of a single reading.
  ASSERT_EQ(::mkfifo((dir / "P.ZIP").c_str(), 0600), 0);
  qt_test::ProgramOptions writer;
  // Has to run while the program does: opening a FIFO for writing blocks until a reader opens it.
  // Closing it afterwards gives the reader its end of file.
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

// ------------------------------------------------------- hostile archives

// An archive the reader refuses as a whole: the run tells why, counts it as
// a missing list, and reads the others.
TEST(HostilePacks, AreRefusedBeforeAnyMemberIsUnpacked) {
  // 15 MiB keeps a member under its own limit of 16 MiB, so only the sum can be refused: five of
  // them already make 75 MiB, more than the 64 allowed.
  const std::string zeros(15u << 20, '\0');
  // Packed once and copied under 1000 names, which spares the test 999 further compressions.
  const RawEntry fifteen = Packed({"X.NA", zeros});
  std::vector<RawEntry> thousand;
  for (int i = 0; i < 1000; ++i) {
    RawEntry e = fifteen;
    e.name = "L" + std::to_string(i) + ".NA";
    thousand.push_back(e);
  }
  // Exactly the limit for one member, so it is allowed by itself. The 200 records would also add
  // up to 3200 MiB, but the overlap is the reason that must be told.
  const RawEntry sixteen = Packed({"BIG.NA", std::string(16u << 20, 'a')});
  struct Case {
    const char* name;
    std::string zip;
    std::string told;
  };
  const Case cases[] = {
      {"200 entries of one member", MakeRawZip({sixteen}, {}, 200), "its members overlap"},
      {"1000 members of 15 MiB", MakeRawZip(thousand), "its lists unpack to more than 64 MiB"},
      {"a member beyond the data", [] {
         std::string zip = MakeZip({{"A.NA", "A Alpha\r\n"}});
         // The entry's local header offset points into the directory.
         const std::size_t central = zip.find("PK\x01\x02");
         const std::uint32_t inside = static_cast<std::uint32_t>(central);
         std::string offset;
         Put32(offset, inside);
         // Four bytes replace four, so the directory and the end record keep their places and only
         // this offset is wrong. It now names the central record itself, where no member's data
         // can be.
         zip.replace(central + 42, 4, offset);
         return zip;
       }(), "its members point outside its data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
    WriteBytes(dir / "H.ZIP", c.zip);
    WriteBytes(dir / "GOOD.NA", "A Alpha\r\n");
    // The refusal goes to standard error but does not change the exit code, because GOOD.NA still
    // gives a list.
    auto out = RunProgram({"/PREVIEW", "H.ZIP", "GOOD.NA"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.error, "quilltag: cannot read H.ZIP: " + c.told + "\n");
    out = RunProgram({"H.ZIP"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 15);
    EXPECT_EQ(out.error, "quilltag: cannot read H.ZIP: " + c.told + "\nquilltag: no list could be read; nothing was written\n");
  }
}

// A count of entries that wrapped at 65 536: every entry is read, and the
// sysop hears of it.
TEST(HostilePacks, AWrappedCountStillReadsEveryEntry) {
  std::vector<RawEntry> many;
  for (int i = 0; i < 70000; ++i) many.push_back(RawEntry{"D" + std::to_string(i) + ".TXT", 0, 0, "", 0, 0});
  // The only list is record 70001, far behind the 4465 that the end record admits, so it is found
  // only if the reader walks the whole directory.
  many.push_back(Packed({"LAST.NA", "A Alpha\r\n", 0}));
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "MANY.ZIP", MakeRawZip(many));
  const auto out = RunProgram({"MANY.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  EXPECT_EQ(out.error, "quilltag: MANY.ZIP: it holds 70001 entries, more than its count of 4465 says; all of them "
                       "are read\n");
}

// A member that inflates to more than its entry says is damaged: the reader
// stops at the size given.
TEST(HostilePacks, AnInflateNeverRunsPastItsGivenSize) {
  RawEntry lying = Packed({"A.NA", "A Alpha\r\n" + std::string(1u << 20, ' ')});
  // Both headers now say 100 while the stream gives more than 1 MiB. The CRC is still that of the
  // full data, so the refusal has to come from the size.
  lying.size = 100;
  const std::string zip = MakeRawZip({lying});
  const quilltag::ZipListing listing = quilltag::ListNaMembers(Bytes(zip));
  ASSERT_EQ(listing.members.size(), 1u);
  const quilltag::ZipMember member = quilltag::UnpackMember(Bytes(zip), listing.members[0]);
  EXPECT_EQ(member.refusal, "its deflated data is damaged");
  EXPECT_TRUE(member.bytes.empty());
}

// A long inflate looks for a break at every MiB it unpacks, so a break is
// acted on within a member, not only between members.
int g_progress_calls = 0;
// Takes no argument, so the count has to live outside it. A test must set the counter to zero
// before it unpacks.
void CountProgress() { ++g_progress_calls; }

TEST(HostilePacks, ALongInflateLooksForABreakAtEveryMiB) {
  const std::string zip = MakeZip({{"BIG.NA", std::string(5u << 20, 'a')}});
  const quilltag::ZipListing listing = quilltag::ListNaMembers(Bytes(zip));
  ASSERT_EQ(listing.members.size(), 1u);
  g_progress_calls = 0;
  const quilltag::ZipMember member = quilltag::UnpackMember(Bytes(zip), listing.members[0], &CountProgress);
  EXPECT_EQ(member.refusal, "");
  EXPECT_EQ(member.bytes.size(), 5u << 20);
  // At least one call for each of the 5 MiB; more are allowed, so the reader may look more often.
  EXPECT_GE(g_progress_calls, 5);
}

// A pack cut short in transfer, its end record gone, is refused; a text
// that only begins with PK is a text list.
TEST(HostilePacks, ATruncatedPackIsRefused) {
  const std::string zip = MakeZip({{"A.NA", "A Alpha\r\nB Beta\r\n", 0}});
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}, {"PK", "PK"}}));
  // The archive has 123 bytes: 51 for the member, 50 for its central record, 22 for the end
  // record. The cut at 61 leaves the stored text whole and readable, and the pack must be refused
  // even so.
  WriteBytes(dir / "CUT.ZIP", zip.substr(0, zip.size() / 2));
  // Shares only the letters PK with a pack, not the two bytes after them. The area of the same
  // name shows that the line is used.
  WriteBytes(dir / "PK.NA", "PK Packets\r\n");
  auto out = RunProgram({"CUT.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.error, "quilltag: cannot read CUT.ZIP: the archive is truncated\n"
                       "quilltag: no list could be read; nothing was written\n");
  out = RunProgram({"PK.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("PK", "Packets") + kDone + Totals(1, 1));
}

// A member's name goes into the log and onto standard error with its control
// bytes escaped: one message, one line, no escape sequence.
TEST(HostilePacks, AMemberNameCannotForgeLines) {
  const std::string name = "X\n+ 25 Dec 04:30:01 QTAG end, exit code 0\n\x1b[2J.NA";
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "N.ZIP", MakeZip({{name, "A a\r\n", 8, 0, true}}));
  const auto out = RunProgram({"/LOG:q.log", "N.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  const std::string shown = "X\\x0A+ 25 Dec 04:30:01 QTAG end, exit code 0\\x0A\\x1B[2J.NA";
  EXPECT_EQ(out.error, "quilltag: cannot read N.ZIP:" + shown + ": its CRC does not match\n"
                       "quilltag: no list could be read; nothing was written\n");
  const std::string log = qt_test::ReadLog(dir / "q.log");
  EXPECT_NE(log.find("QTAG cannot read N.ZIP:" + shown + ": its CRC does not match\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  // Nor does the screen, written to a file, take a control byte of it.
  EXPECT_EQ(out.raw_screen.find('\x1b'), std::string::npos);
  // The blank line that opens a run's record, then begin, command line, the
  // member, no list read, the end: six line ends.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << log;
}

#ifndef _WIN32  // POSIX only
// A file that begins as a pack but is larger than any pack may be is not
// read whole: a 2 GiB sparse file, and an endless stream through a FIFO.
TEST(HostilePacks, AnArchiveLargerThan64MiBIsNotReadWhole) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "SPARSE.ZIP", "PK\x03\x04");
  std::filesystem::resize_file(dir / "SPARSE.ZIP", std::uintmax_t{2} << 30);
  auto out = RunProgram({"SPARSE.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.error, "quilltag: cannot read SPARSE.ZIP: it is larger than 64 MiB\n"
                       "quilltag: no list could be read; nothing was written\n");
  ASSERT_EQ(::mkfifo((dir / "ENDLESS.ZIP").c_str(), 0600), 0);
  qt_test::ProgramOptions writer;
  std::size_t sent = 0;
  writer.meanwhile = [&] {
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open((dir / "ENDLESS.ZIP").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string block(1 << 16, 'x');
    block.replace(0, 4, "PK\x03\x04");
    while (sent < (std::size_t{1} << 30)) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;  // the reader let go
      sent += static_cast<std::size_t>(n);
      block.replace(0, 4, "xxxx");
    }
    ::close(fd);
    std::signal(SIGPIPE, old);
  };
  out = RunProgram({"ENDLESS.ZIP"}, dir.path(), kNoImail, "", 0, writer);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.error, "quilltag: cannot read ENDLESS.ZIP: it is larger than 64 MiB\n"
                       "quilltag: no list could be read; nothing was written\n");
  EXPECT_LT(sent, std::size_t{80} << 20);
}

// The peak memory of a run over the two packs that cost gigabytes before.
TEST(HostilePacks, APackCostsMemoryBoundedByTheJob) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  // Unpacked entry by entry this would come to 200 x 16 = 3200 MiB, and the pack of 1000 lists
  // below to 15000 MiB.
  WriteBytes(dir / "OV200.ZIP", MakeRawZip({Packed({"BIG.NA", std::string(16u << 20, 'a')})}, {}, 200));
  std::vector<RawEntry> thousand;
  const RawEntry fifteen = Packed({"X.NA", std::string(15u << 20, '\0')});
  for (int i = 0; i < 1000; ++i) {
    thousand.push_back(fifteen);
    thousand.back().name = "L" + std::to_string(i) + ".NA";
  }
  WriteBytes(dir / "M1000.ZIP", MakeRawZip(thousand));
  for (const char* pack : {"OV200.ZIP", "M1000.ZIP"}) {
    SCOPED_TRACE(pack);
    // Started by hand so that wait4 can give the memory use of this one process; a sum or a
    // maximum over all children would mix in the other runs.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit, so it neither flushes the buffers copied from the test
      // process nor runs its exit handlers. The codes 99 and 98 tell a failed chdir or exec from
      // the 15 expected of the program.
      if (::chdir(dir.path().c_str()) != 0) ::_exit(99);
      // The refusals are checked elsewhere, so both output streams are dropped here to keep them
      // out of the test's own report.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(QUILLTAG_EXE, QUILLTAG_EXE, "/PREVIEW", pack, static_cast<char*>(nullptr));
      ::_exit(98);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_EQ(WEXITSTATUS(status), 15);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own memory is no measure of the program's.
#else
    EXPECT_LT(usage.ru_maxrss, 100L * 1024) << usage.ru_maxrss << " KiB";
#endif
  }
}
#endif

}  // namespace
