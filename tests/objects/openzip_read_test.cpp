// TOpenZip reading archives from files and bytes: listing, dates, sizes and extraction.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "objects/openzip.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::AsString;
using testing::Bytes;
using testing::CraftedArchive;
using testing::CraftedEntry;
using testing::MessageOf;

// One deflated text entry inside a folder and one empty stored entry (Method 0).
CraftedArchive TwoEntries() {
  CraftedArchive archive;
  archive.Entries.push_back({.Name = "docs/readme.txt", .Content = "read me, read me, read me"});
  archive.Entries.push_back({.Name = "empty.bin", .Content = "", .Method = 0});
  return archive;
}

// Before any read, index-based members report the index, while extraction first reports that
// nothing has been read.
TEST(OpenZipRead, ANewObjectHasReadNothing) {
  TOpenZip zip;
  EXPECT_EQ(zip.Count(), 0);
  EXPECT_FALSE(zip.FileAvailable());
  EXPECT_FALSE(zip.SpannedFileAvailable());
  EXPECT_EQ(zip.PathRoot(), u"");
  EXPECT_EQ(zip.TempFileName(), u"");
  EXPECT_EQ(zip.URLUsername(), u"");
  EXPECT_EQ(zip.URLPassword(), u"");
  EXPECT_EQ(zip.HTTPUserAgent(), u"");
  EXPECT_EQ(zip.HTTPTimeout(), 0);
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.FileName(0); }), "Index out of range.");
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ExtractFileAsVariant(0); }),
            "No files available to save.");
}

// Values are stored without checks or normalizing, and PathRoot is handed on to the reader.
TEST(OpenZipRead, SettingsAreKeptAsGiven) {
  TOpenZip zip;
  zip.SetPathRoot(u"C:\\out");
  zip.SetTempFileName(u"scratch.tmp");
  zip.SetHTTPTimeout(-5);
  EXPECT_EQ(zip.PathRoot(), u"C:\\out");  // no separator added
  EXPECT_EQ(zip.TempFileName(), u"scratch.tmp");
  EXPECT_EQ(zip.HTTPTimeout(), -5);
  EXPECT_EQ(zip.ZipReader().PathRoot(), u"C:\\out");
}

TEST(OpenZipRead, EntriesAreListedByIndexAndIndexesOutsideTheTableFail) {
  testing::TempDir dir;
  testing::WriteFile(dir / "two.zip", TwoEntries().Build());
  TOpenZip zip;
  zip.ReadZipFromFile(Text(dir / "two.zip"));
  ASSERT_EQ(zip.Count(), 2);
  EXPECT_TRUE(zip.FileAvailable());
  EXPECT_EQ(zip.FileName(0), u"docs/readme.txt");  // separators as stored
  EXPECT_EQ(zip.FileName(zip.Count() - 1), u"empty.bin");
  EXPECT_EQ(zip.UncompressedSize(0), 25);
  // The compressed size is the raw deflate length of the same 25-byte text.
  EXPECT_EQ(zip.CompressedSize(0), int32_t(testing::Deflate("read me, read me, read me").size()));
  // -1, the count itself and INT32_MIN all fail with one message in each of the four members.
  for (int32_t index : {-1, 2, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(MessageOf<EZipError>([&] { zip.FileName(index); }), "Index out of range.");
    EXPECT_EQ(MessageOf<EZipError>([&] { zip.CompressedSize(index); }), "Index out of range.");
    EXPECT_EQ(MessageOf<EZipError>([&] { zip.UncompressedSize(index); }), "Index out of range.");
    EXPECT_EQ(MessageOf<EZipError>([&] { zip.ModDateTime(index); }), "Index out of range.");
  }
}

TEST(OpenZipRead, SizesOf2GiBAndMoreReadAsNegativeNumbers) {
  CraftedArchive archive;
  // Entries are never extracted here, so their recorded uncompressed sizes may be anything.
  for (uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu}) {
    archive.Entries.push_back(
        {.Name = "big" + std::to_string(size), .Content = "small", .UncompressedSize = size});
  }
  TOpenZip zip;
  zip.ReadZipFromVariant(Bytes(archive.Build()));
  ASSERT_EQ(zip.Count(), 3);
  // Sizes come back as int32_t, so 0x80000000 reads as INT32_MIN and 0xFFFFFFFE as 2^32 - 2 - 2^32
  // = -2.
  EXPECT_EQ(zip.UncompressedSize(0), INT32_MAX);
  EXPECT_EQ(zip.UncompressedSize(1), INT32_MIN);  // 2^31 - 2^32
  EXPECT_EQ(zip.UncompressedSize(2), -2);

  // A compressed size must fit the archive: 2 GiB of stored data in a sparse file.
  testing::TempDir dir;
  // With empty Data, the built bytes after the local header and name are the central directory and
  // the end record.
  const uint32_t size = 0x80000000u;
  const std::string bytes = CraftedArchive{
      .Entries = {{.Name = "big",
                   .Method = 0,
                   .Data = "",
                   .Crc = 0,
                   .CompressedSize = size,
                   .UncompressedSize =
                       size}}}.Build();
  // The local header is 30 bytes, and the name big adds 3.
  const size_t dataStart = 30 + 3;  // local header and name
  {
    std::ofstream out(dir / "big.zip", std::ios::binary);
    out.write(bytes.data(), std::streamsize(dataStart));
    // Seeking past 2^31 bytes leaves a hole of that size, so the central directory lands where a 2
    // GiB compressed entry would end.
    out.seekp(std::streamoff(dataStart) + size);
    out.write(bytes.data() + dataStart, std::streamsize(bytes.size() - dataStart));
    ASSERT_TRUE(out.good());
  }
  zip.ReadZipFromFile(Text(dir / "big.zip"));
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.CompressedSize(0), INT32_MIN);
  EXPECT_EQ(zip.UncompressedSize(0), INT32_MIN);
}

TEST(OpenZipRead, ModDateTimeIsTheStoredDosDateAsAnAutomationDate) {
  struct Case {
    const char* Label;
    uint16_t Date;
    uint16_t Time;
    double Expected;
  };
  // Stored dates pack year-1980 into bits 9 and up, the month into bits 5-8 and the day into bits
  // 0-4. Times pack the hour into bits 11 and up, the minute into bits 5-10 and seconds/2 into
  // bits 0-4, so 08:05:02 stores 1 in the seconds field.
  const double july14th2003 = 37816.0;  // days from 30 December 1899
  // 0x0021 is year 0, month 1, day 1, giving 29221. Every invalid field (a zero date, seconds
  // field 30 or 31 meaning 60 or 62 seconds, month 13, day 0, 29 February in a non-leap year, hour
  // 24, minute 60) yields the same value, -109205.0.
  const Case cases[] = {
      {"14 July 2003 08:05:02", uint16_t(23 << 9 | 7 << 5 | 14), uint16_t(8 << 11 | 5 << 5 | 1),
       july14th2003 + (8 * 3600 + 5 * 60 + 2) / 86400.0},
      {"1 January 1980, midnight", 0x0021, 0, 29221.0},
      {"31 December 2107 23:59:58", uint16_t(127 << 9 | 12 << 5 | 31),
       uint16_t(23 << 11 | 59 << 5 | 29), 75971.0 + 86398 / 86400.0},
      {"29 February 2004", uint16_t(24 << 9 | 2 << 5 | 29), 0, 38046.0},
      {"date 0", 0, 0, -109205.0},
      {"seconds field 30", 0x0021, 30, -109205.0},
      {"seconds field 31", 0x0021, 31, -109205.0},
      {"month 13", uint16_t(13 << 5 | 1), 0, -109205.0},
      {"day 0", uint16_t(1 << 5), 0, -109205.0},
      {"29 February 2003", uint16_t(23 << 9 | 2 << 5 | 29), 0, -109205.0},
      {"hour 24", 0x0021, uint16_t(24 << 11), -109205.0},
      {"minute 60", 0x0021, uint16_t(60 << 5), -109205.0},
  };
  CraftedArchive archive;
  for (const Case& c : cases) {
    archive.Entries.push_back(
        {.Name = c.Label, .Content = "x", .ModTime = c.Time, .ModDate = c.Date});
  }
  TOpenZip zip;
  zip.ReadZipFromVariant(Bytes(archive.Build()));
  ASSERT_EQ(zip.Count(), int32_t(std::size(cases)));
  for (int32_t i = 0; i < zip.Count(); ++i) {
    SCOPED_TRACE(cases[i].Label);
    const double value = zip.ModDateTime(i).Value;
    EXPECT_DOUBLE_EQ(value, cases[i].Expected);
    // Stored times have even seconds, and so have the dates made of them.
    const double seconds = std::round((value - std::floor(value)) * 86400);
    EXPECT_EQ(std::fmod(seconds, 2.0), 0.0);
  }
}

TEST(OpenZipRead, EntriesComeOutAsBytesOrFilesUnderPathRoot) {
  testing::TempDir dir;
  testing::WriteFile(dir / "two.zip", TwoEntries().Build());
  TOpenZip zip;
  zip.ReadZipFromFile(Text(dir / "two.zip"));
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "read me, read me, read me");
  EXPECT_TRUE(zip.ExtractFileAsVariant(1).empty());
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ExtractFileAsVariant(2); }), "Index out of range.");

  zip.SetPathRoot(Text(dir / "out"));
  // With an empty name the stored path is used under PathRoot and returned with backslash
  // separators; the needed docs folder is created.
  EXPECT_EQ(zip.ExtractFileToDisk(u"", 0), u"docs\\readme.txt");
  EXPECT_EQ(testing::ReadFile(dir / "out/docs/readme.txt"), "read me, read me, read me");
  // A given name is written under PathRoot and returned as given.
  EXPECT_EQ(zip.ExtractFileToDisk(u"renamed.txt", 0), u"renamed.txt");
  EXPECT_EQ(testing::ReadFile(dir / "out/renamed.txt"), "read me, read me, read me");

  zip.SetPathRoot(Text(dir / "all"));
  // Writes every entry under PathRoot, including the empty one as a zero-length file.
  zip.ExtractAllToDisk();
  EXPECT_EQ(testing::ReadFile(dir / "all/docs/readme.txt"), "read me, read me, read me");
  EXPECT_EQ(testing::ReadFile(dir / "all/empty.bin"), "");
}

TEST(OpenZipRead, ArchivesWrittenByOtherToolsAreListedAndExtracted) {
  testing::TempDir dir;
  testing::WriteFile(dir / "src/notes.txt", testing::TextLines(5000, 3));
  testing::WriteFile(dir / "src/data.bin", testing::PseudoRandomBytes(3000, 4));
  // TZ=UTC fixes the stored DOS time at 08:05:02, and -X leaves out zip's extra fields, so the
  // listing reads only the DOS date and time.
  ASSERT_EQ(testing::RunCommand("cd " + testing::ShellQuote(dir / "src") +
                                " && TZ=UTC touch -d '2003-07-14 08:05:02' notes.txt && "
                                "TZ=UTC zip -q -X ../tool.zip notes.txt data.bin")
                .ExitCode,
            0);
  TOpenZip zip;
  zip.ReadZipFromFile(Text(dir / "tool.zip"));
  ASSERT_EQ(zip.Count(), 2);
  EXPECT_EQ(zip.FileName(0), u"notes.txt");
  EXPECT_EQ(zip.UncompressedSize(1), 3000);
  EXPECT_DOUBLE_EQ(zip.ModDateTime(0).Value, 37816.0 + (8 * 3600 + 5 * 60 + 2) / 86400.0);
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), testing::ReadFile(dir / "src/notes.txt"));
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(1)), testing::ReadFile(dir / "src/data.bin"));
}

// The bytes of the last successful read of bytes stay in the object for as long as the reader
// may read from them; a failed read never leaves it reading from released ones.
TEST(OpenZipRead, BytesReadStayReadableUntilTheNextRead) {
  TOpenZip zip;
  {
    std::vector<uint8_t> bytes = Bytes(TwoEntries().Build());
    // ReadZipFromVariant keeps a copy, so the extraction below works after the caller's vector is
    // destroyed.
    zip.ReadZipFromVariant(bytes);
  }  // the caller's array is gone; the object holds its own copy
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "read me, read me, read me");

  // A failed read drops what was read before: Count becomes 0 and extraction reports that nothing
  // is available.
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromVariant(Bytes("not an archive")); }),
            "Error reading zip file - invalid format.");
  EXPECT_EQ(zip.Count(), 0);
  EXPECT_FALSE(zip.FileAvailable());
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ExtractFileAsVariant(0); }),
            "No files available to save.");

  CraftedArchive other;
  other.Entries.push_back({.Name = "other.txt", .Content = "other"});
  // A later good read works as on a new object.
  zip.ReadZipFromVariant(Bytes(other.Build()));
  EXPECT_EQ(zip.FileName(0), u"other.txt");
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "other");
}

TEST(OpenZipRead, AFileReadReplacesBytesAndAMissingFileKeepsWhatWasRead) {
  testing::TempDir dir;
  testing::WriteFile(dir / "two.zip", TwoEntries().Build());
  CraftedArchive other;
  other.Entries.push_back({.Name = "other.txt", .Content = "other"});
  TOpenZip zip;
  zip.ReadZipFromVariant(Bytes(other.Build()));
  // A missing file fails before the previous bytes are dropped, so entry 0 still extracts.
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromFile(Text(dir / "missing.zip")); }),
            "File not found - " + dir / "missing.zip");
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "other");  // still the bytes
  zip.ReadZipFromFile(Text(dir / "two.zip"));
  EXPECT_EQ(zip.Count(), 2);
  // A file read records its path in the reader, and a later read of bytes clears it.
  EXPECT_EQ(zip.ZipReader().FileName(), Text(dir / "two.zip"));
  zip.ReadZipFromVariant(Bytes(other.Build()));
  EXPECT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.ZipReader().FileName(), u"");
}

}  // namespace
}  // namespace vorlanth
