// ZIP64 records written only where a value does not fit: headers of single entries, the end
// of the central directory, and whole archives that other tools read back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "engine/zipwriter.h"
#include "platform/text.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"
#include "tests/engine/readerlisting.h"

namespace vorlanth {
namespace {

using testing::Zip64Block;

constexpr uint64_t k4GiB = 1ull << 32;

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ZipFormatZip64, HeadersTakeZip64FieldsForWhatDoesNotFit) {
  struct Case {
    const char* What;
    uint64_t Compressed, Uncompressed, Offset;
    std::string LocalExtra, CentralExtra;
  };
  const Case cases[] = {
      {"all fits", 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, "", ""},
      // All ones is the mark of a value in the extra field, so it does not fit either.
      {"all ones", 10, 0xFFFFFFFF, 0, Zip64Block({0xFFFFFFFF, 10}), Zip64Block({0xFFFFFFFF})},
      {"compressed", 5 * k4GiB, 7, 0, Zip64Block({7, 5 * k4GiB}), Zip64Block({5 * k4GiB})},
      {"both sizes and offset", k4GiB + 1, k4GiB + 2, k4GiB + 3, Zip64Block({k4GiB + 2, k4GiB + 1}),
       Zip64Block({k4GiB + 2, k4GiB + 1, k4GiB + 3})},
      // The local header has no offset: only the central one needs ZIP64.
      {"offset", 10, 20, k4GiB, "", Zip64Block({k4GiB})},
  };
  for (const Case& c : cases) {
    TZipRec record;
    record.VersionNeeded = kVersion20;
    record.CompressedSize = c.Compressed;
    record.UncompressedSize = c.Uncompressed;
    EXPECT_EQ(Bytes(LocalZip64(record).Serialize()), c.LocalExtra) << c.What;
    EXPECT_EQ(Bytes(CentralZip64(record, c.Offset).Serialize()), c.CentralExtra) << c.What;

    const LocalHeader local = LocalHeader::For(record);
    EXPECT_EQ(local.ExtraFieldLength, c.LocalExtra.size()) << c.What;
    EXPECT_EQ(local.VersionNeeded, c.LocalExtra.empty() ? 20 : 45) << c.What;
    EXPECT_EQ(local.CompressedSize, c.LocalExtra.empty() ? uint32_t(c.Compressed) : 0xFFFFFFFF)
        << c.What;
    EXPECT_EQ(local.UncompressedSize, c.LocalExtra.empty() ? uint32_t(c.Uncompressed) : 0xFFFFFFFF)
        << c.What;

    const CentralHeader central = CentralHeader::For(record, c.Offset);
    EXPECT_EQ(central.ExtraFieldLength, c.CentralExtra.size()) << c.What;
    EXPECT_EQ(central.VersionNeeded, c.CentralExtra.empty() ? 20 : 45) << c.What;
    EXPECT_EQ(central.CompressedSize, std::min<uint64_t>(c.Compressed, 0xFFFFFFFF)) << c.What;
    EXPECT_EQ(central.UncompressedSize, std::min<uint64_t>(c.Uncompressed, 0xFFFFFFFF)) << c.What;
    EXPECT_EQ(central.LocalHeaderOffset, std::min<uint64_t>(c.Offset, 0xFFFFFFFF)) << c.What;
  }
}

TEST(ZipFormatZip64, TheEndTakesAZip64RecordForWhatDoesNotFit) {
  struct Case {
    const char* What;
    uint64_t Entries, Start, End;
    bool Zip64;
  };
  const Case cases[] = {
      {"65535 entries", 65535, 100, 200, false},
      {"65536 entries", 65536, 100, 200, true},
      {"directory at 4 GiB - 2", 1, 0xFFFFFFFE, 0xFFFFFFFEull + 46, false},
      {"directory at 4 GiB - 1", 1, 0xFFFFFFFF, 0xFFFFFFFFull + 46, true},
      {"directory of 4 GiB", 1, 0, k4GiB, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = EndRecords(c.Entries, c.Start, c.End);
    ASSERT_EQ(bytes.size(), c.Zip64 ? 98u : 22u) << c.What;
    const EndRecord end = EndRecord::Parse(bytes.data() + bytes.size() - EndRecord::kSize);
    EXPECT_EQ(end.Signature, kEndRecordSignature) << c.What;
    EXPECT_EQ(end.TotalRecords, std::min<uint64_t>(c.Entries, 0xFFFF)) << c.What;
    EXPECT_EQ(end.RecordsOnThisDisk, end.TotalRecords) << c.What;
    EXPECT_EQ(end.CentralDirectorySize, std::min<uint64_t>(c.End - c.Start, 0xFFFFFFFF)) << c.What;
    EXPECT_EQ(end.CentralDirectoryOffset, std::min<uint64_t>(c.Start, 0xFFFFFFFF)) << c.What;
    if (!c.Zip64) continue;
    const Zip64EndRecord record = Zip64EndRecord::Parse(bytes.data());
    EXPECT_EQ(record.Signature, kZip64EndRecordSignature) << c.What;
    EXPECT_EQ(record.RecordSize, 44u) << c.What;
    EXPECT_EQ(record.VersionNeeded, 45) << c.What;
    EXPECT_EQ(record.TotalRecords, c.Entries) << c.What;
    EXPECT_EQ(record.RecordsOnThisDisk, c.Entries) << c.What;
    EXPECT_EQ(record.CentralDirectorySize, c.End - c.Start) << c.What;
    EXPECT_EQ(record.CentralDirectoryOffset, c.Start) << c.What;
    const Zip64Locator locator = Zip64Locator::Parse(bytes.data() + Zip64EndRecord::kSize);
    EXPECT_EQ(locator.Signature, kZip64LocatorSignature) << c.What;
    EXPECT_EQ(locator.Zip64EndRecordOffset, c.End) << c.What;
    EXPECT_EQ(locator.TotalDisks, 1u) << c.What;
  }
}

// Listings of many thousand lines are compared line by line: gtest's diff of two such texts
// would take more memory than the machine has.
void ExpectSameListing(const std::string& tool, const std::string& actual,
                       const std::string& expected) {
  if (actual == expected) return;
  size_t line = 0;
  size_t at = 0;
  while (at < std::min(actual.size(), expected.size()) && actual[at] == expected[at])
    if (actual[at++] == '\n') ++line;
  ADD_FAILURE() << tool << " lists " << actual.size() << " bytes instead of " << expected.size()
                << "; line " << line + 1
                << " differs: " << actual.substr(at - std::min<size_t>(at, 40), 80)
                << " instead of " << expected.substr(at - std::min<size_t>(at, 40), 80);
}

// unzip -t, 7-Zip, Python's zipfile, PHP's ZipArchive and our own reader all find `expected`.
void ExpectEveryToolReads(const std::string& archive, const std::string& expected) {
  SCOPED_TRACE(archive);
  testing::ExpectUnzipAccepts(archive);
  testing::Expect7zAccepts(archive);
  ExpectSameListing("Python", testing::PythonListing(archive), expected);
  ExpectSameListing("PHP", testing::PhpListing(archive), expected);
  ExpectSameListing("TZipReader", testing::ReaderListing(archive), expected);
}

std::string Tail(const std::string& bytes, size_t count) {
  return bytes.substr(bytes.size() - count);
}

TEST(ZipWriterZip64, MoreThan65535Entries) {
  constexpr int kEntries = 70000;
  testing::TempDir dir;
  testing::WriteFile(dir / "a.txt", "one small file, many times\n");
  TZipWriter writer;
  std::vector<testing::ExpectedEntry> expected;
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.txt", i);
    writer.FileList().push_back(Text(dir / "a.txt"));
    writer.AltFileList().push_back(Text(name));
    expected.push_back({name, "one small file, many times\n"});
  }
  writer.WriteZIPFile(Text(dir / "many.zip"));
  const std::string bytes = testing::ReadFile(dir / "many.zip");
  ExpectEveryToolReads(dir / "many.zip", testing::Listing(expected));

  // Only the end needs ZIP64: its record, the locator, and an end record counting all ones.
  const size_t zip64End = bytes.size() - 98;
  EXPECT_EQ(bytes.find("PK\6\6"), zip64End);
  EXPECT_EQ(bytes.substr(zip64End + 56, 4), "PK\6\7");
  EXPECT_EQ(Tail(bytes, 22).substr(0, 12), std::string("PK\5\6\0\0\0\0\xFF\xFF\xFF\xFF", 12));
  EXPECT_EQ(bytes.substr(4, 2), std::string("\x14\0", 2));  // version needed 2.0
  EXPECT_EQ(bytes.substr(28, 2), std::string("\0\0", 2));   // no extra field
  // Memory builds give the same bytes.
  MemoryStream memory;
  writer.ZipStream(memory);
  EXPECT_TRUE(std::string(memory.Bytes().begin(), memory.Bytes().end()) == bytes);

  // An edit moves every offset and keeps the count's ZIP64 end record.
  TZipReader reader;
  reader.ReadFromFile(Text(dir / "many.zip"));
  reader.DeleteFromFile(0);
  expected.erase(expected.begin());
  ASSERT_EQ(reader.Count(), kEntries - 1);
  ExpectSameListing("Python", testing::PythonListing(dir / "many.zip"), testing::Listing(expected));
  const std::string edited = testing::ReadFile(dir / "many.zip");
  EXPECT_EQ(edited.find("PK\6\6"), edited.size() - 98);
}

TEST(ZipWriterZip64, AnEntryOf5GiB) {
  // Zeros in a sparse file: cheap to read, to compress and to check.
  constexpr uint64_t kSize = 5 * (1ull << 30);
  testing::TempDir dir;
  testing::WriteSparseFile(dir / "zeros.bin", kSize);
  testing::WriteFile(dir / "after.txt", "after the big one\n");
  TZipWriter writer;
  writer.SetThreads(2);
  writer.FileList() = {Text(dir / "zeros.bin"), Text(dir / "after.txt")};
  writer.WriteZIPFile(Text(dir / "five.zip"));

  const std::vector<uint8_t> zeros(1 << 20);
  uLong crc = crc32(0, nullptr, 0);
  for (uint64_t done = 0; done < kSize; done += zeros.size())
    crc = crc32(crc, zeros.data(), uInt(zeros.size()));
  char listing[96];
  std::snprintf(listing, sizeof listing, "zeros.bin\t%llu\t%08lx\n", (unsigned long long)kSize,
                crc);
  ExpectEveryToolReads(dir / "five.zip",
                       listing + testing::Listing({{"after.txt", "after the big one\n"}}));

  const std::string bytes = testing::ReadFile(dir / "five.zip");
  TZipReader reader;
  reader.ReadFromFile(Text(dir / "five.zip"));
  ASSERT_EQ(reader.Count(), 2);
  const TZipRec big = reader.FileProperties(0);
  EXPECT_EQ(big.UncompressedSize, kSize);
  // The local header: version 4.5, both sizes in its ZIP64 extra field.
  EXPECT_EQ(bytes.substr(4, 2), std::string("\x2D\0", 2));
  EXPECT_EQ(bytes.substr(18, 8), std::string(8, '\xFF'));
  EXPECT_EQ(bytes.substr(28, 2), std::string("\x14\0", 2));
  EXPECT_EQ(bytes.substr(30 + 9, 20), Zip64Block({kSize, big.CompressedSize}));
  // The central header: only the uncompressed size does not fit.
  EXPECT_EQ(big.ExtraFieldLength, 12);
  EXPECT_EQ(big.VersionNeeded, 45);
  EXPECT_EQ(reader.FileProperties(1).ExtraFieldLength, 0);
  EXPECT_EQ(reader.FileProperties(1).VersionNeeded, 20);
  // Offsets and the count fit: no ZIP64 end record.
  EXPECT_EQ(bytes.find("PK\6\6"), std::string::npos);
}

}  // namespace
}  // namespace vorlanth
