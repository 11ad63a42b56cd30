// ZIP64 records in archives the reader loads: extra fields in local and central headers, and
// the ZIP64 end record.
#include <gtest/gtest.h>

#include "engine/zipwriter.h"
#include "platform/text.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::CraftedArchive;
using testing::CraftedEntry;
using testing::Zip64Block;

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

std::string Extract(TZipReader& reader, int index) {
  MemoryStream out;
  reader.ExtractFileToStream(out, index);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

std::string LoadFailure(const std::string& bytes) {
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader reader;
  return testing::MessageOf<EZipError>([&] { reader.ReadFromStream(stream); });
}

// A stored entry whose headers give every size and the offset in ZIP64 extra fields, between
// two ordinary entries, in an archive that ends with a ZIP64 end record. Its data holds a
// central header's signature, which a scan for the central directory would stop at.
struct Zip64Middle {
  std::string First = "first entry, deflated";
  std::string Middle = std::string(3000, 'm') + "PK\1\2" + std::string(100, 'n');
  std::string Last = "last";
  CraftedArchive Archive;

  explicit Zip64Middle(const std::string& prefix = "") {
    Archive.Prefix = prefix;
    Archive.Entries.push_back({.Name = "first.txt", .Content = First});
    const uint64_t middleOffset = prefix.size() + 30 + 9 + testing::Deflate(First).size();
    const uint64_t size = Middle.size();
    // Another block before the ZIP64 one: a reader must look for its ID.
    const std::string timestamp = std::string("UT\5\0\1", 5) + "abcd";
    Archive.Entries.push_back({.Name = "middle.bin",
                               .Content = Middle,
                               .Method = 0,
                               .LocalExtra = timestamp + Zip64Block({size, size}),
                               .CentralExtra = timestamp + Zip64Block({size, size, middleOffset}),
                               .CompressedSize = kAllOnes,
                               .UncompressedSize = kAllOnes,
                               .Offset = kAllOnes});
    Archive.Entries.push_back({.Name = "last.txt", .Content = Last, .LocalExtra = "xyz"});
  }
};

TEST(ZipReaderZip64, TakesSizesAndOffsetsFromZip64ExtraFields) {
  Zip64Middle fixture;
  const std::string bytes = testing::WithZip64EndRecord(fixture.Archive.Build());
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader reader;
  reader.ReadFromStream(stream);
  ASSERT_EQ(reader.Count(), 3);
  const TZipRec middle = reader.FileProperties(1);
  EXPECT_EQ(middle.CompressedSize, fixture.Middle.size());
  EXPECT_EQ(middle.UncompressedSize, fixture.Middle.size());
  EXPECT_EQ(middle.Offset, 30 + 9 + testing::Deflate(fixture.First).size());
  EXPECT_EQ(reader.FileProperties(2).Offset,
            middle.Offset + 30 + 10 + 9 + 20 + middle.CompressedSize);
  // Walked to the central directory, not scanned: every entry takes the last local extra length.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(reader.FileProperties(i).ExtraFieldLengthLocal, 3) << i;
  EXPECT_EQ(Extract(reader, 0), fixture.First);
  EXPECT_EQ(Extract(reader, 1), fixture.Middle);
  EXPECT_EQ(Extract(reader, 2), fixture.Last);
}

TEST(ZipReaderZip64, TakesFromTheExtraFieldOnlyWhatHoldsAllOnes) {
  const std::string content = "twelve bytes";
  struct Case {
    const char* What;
    CraftedEntry Entry;
    uint64_t Compressed;
    uint64_t Uncompressed;
  };
  const uint64_t sixGiB = 6ull << 30;
  const Case cases[] = {
      // The block holds only the values whose fields are all ones, in their order.
      {"uncompressed alone",
       {.Content = content,
        .Method = 0,
        .CentralExtra = Zip64Block({sixGiB}),
        .UncompressedSize = kAllOnes},
       12,
       sixGiB},
      {"compressed alone",
       {.Content = content,
        .Method = 0,
        // A compressed size must fit the archive: entries may not run into the directory.
        .CentralExtra = Zip64Block({12}),
        .CompressedSize = kAllOnes},
       12,
       12},
      {"offset alone",
       {.Content = content, .Method = 0, .CentralExtra = Zip64Block({0}), .Offset = kAllOnes},
       12,
       12},
      // A block with more values than asked for: the rest is not read.
      {"both sizes, block longer",
       {.Content = content,
        .Method = 0,
        .CentralExtra = Zip64Block({7, 8, 9}, 0),
        .CompressedSize = kAllOnes,
        .UncompressedSize = kAllOnes},
       8,
       7},
      // All ones with no ZIP64 block at all is the value itself, as other readers take it.
      {"no block",
       {.Content = content, .Method = 0, .CentralExtra = "", .UncompressedSize = kAllOnes},
       12,
       kAllOnes},
  };
  for (const Case& c : cases) {
    CraftedArchive archive;
    CraftedEntry entry = c.Entry;
    entry.Name = "e.bin";
    archive.Entries.push_back(entry);
    const std::string bytes = archive.Build();
    MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZipReader reader;
    reader.ReadFromStream(stream);
    ASSERT_EQ(reader.Count(), 1) << c.What;
    EXPECT_EQ(reader.FileProperties(0).CompressedSize, c.Compressed) << c.What;
    EXPECT_EQ(reader.FileProperties(0).UncompressedSize, c.Uncompressed) << c.What;
    EXPECT_EQ(reader.FileProperties(0).Offset, 0u) << c.What;
  }
}

TEST(ZipReaderZip64, RefusesAZip64BlockTooShortForItsFields) {
  struct Case {
    const char* What;
    std::string Block;
  };
  const Case cases[] = {
      {"one value for two fields", Zip64Block({12})},
      {"no values", Zip64Block({})},
      {"cut inside a value", Zip64Block({12}).substr(0, 2) + std::string("\7\0", 2) + "1234567"},
  };
  for (const Case& c : cases) {
    CraftedArchive archive;
    archive.Entries.push_back({.Name = "e.bin",
                               .Content = "twelve bytes",
                               .Method = 0,
                               .CentralExtra = c.Block,
                               .CompressedSize = kAllOnes,
                               .UncompressedSize = kAllOnes});
    EXPECT_EQ(LoadFailure(archive.Build()), "Error reading zip file - invalid ZIP64 extra field.")
        << c.What;
  }
}

TEST(ZipReaderZip64, ScansPastALocalHeaderWhoseZip64SizeIsMissing) {
  // All ones in the local header and no ZIP64 block to give the size: the data cannot be
  // skipped, and the central directory is found by the scan.
  CraftedArchive archive;
  archive.Entries.push_back({.Name = "a.txt", .Content = "aaaa", .LocalExtra = "12"});
  archive.Entries.push_back({.Name = "b.txt",
                             .Content = "bbbb",
                             .LocalExtra = Zip64Block({}),
                             .CentralExtra = "c",
                             .LocalCompressedSize = kAllOnes});
  const std::string bytes = archive.Build();
  MemoryStream input(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader reader;
  reader.ReadFromStream(input);
  ASSERT_EQ(reader.Count(), 2);
  // Scanned: each entry takes its central extra length.
  EXPECT_EQ(reader.FileProperties(0).ExtraFieldLengthLocal, 0);
  EXPECT_EQ(reader.FileProperties(1).ExtraFieldLengthLocal, 1);
  EXPECT_EQ(Extract(reader, 1), "bbbb");
}

TEST(ZipReaderZip64, ReadsAZip64EndRecordInAVolumeSet) {
  // A set whose last volume ends with a ZIP64 end record loads like one with a plain end record.
  Zip64Middle fixture("PK\7\10");
  const std::string bytes = testing::WithZip64EndRecord(fixture.Archive.Build());
  testing::TempDir dir;
  testing::WriteFile(dir / "set001.zip", bytes.substr(0, 2000));
  testing::WriteFile(dir / "set002.zip", bytes.substr(2000));
  TZipReader reader;
  reader.AddSpannedFile(Text(dir / "set001.zip"));
  reader.AddSpannedFile(Text(dir / "set002.zip"));
  reader.ReadSpannedZip();
  EXPECT_EQ(reader.Count(), 3);
  EXPECT_TRUE(reader.SpannedFileAvailable());
}

}  // namespace
}  // namespace vorlanth
