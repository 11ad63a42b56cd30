// TOpenZip reading spanned sets that MakeZip wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/makezip.h"
#include "objects/openzip.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::AsString;
using testing::Bytes;
using testing::MessageOf;

// Three files of 150000 incompressible bytes, saved by MakeZip as volumes of 100 KiB.
class OpenZipSpanned : public ::testing::Test {
 protected:
  // Each source file is 150000 pseudo-random bytes seeded by its index, so the three differ. The
  // 450000 bytes together fill 450000 / 102400 ≈ 4.4 volumes, which is why at least five are
  // asserted below.
  void SetUp() override {
    TMakeZip writer;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "part" + std::to_string(i) + ".bin";
      FContents.push_back(testing::PseudoRandomBytes(150000, uint32_t(i)));
      testing::WriteFile(FDir / ("src/" + name), FContents.back());
      writer.ZipAdd(Text(FDir / ("src/" + name)));
    }
    writer.SetSpanDisk(true);
    writer.SetDiskSize(100);
    writer.SaveZip(Text(FDir / "set.zip"));
    // DiskCount is read only after SaveZip has written the set.
    FVolumes = writer.DiskCount();
    ASSERT_GT(FVolumes, 4);
  }
  // Volume numbers start at 1, matching the loop in AddVolumes.
  ZipString Volume(int number) { return SpanVolumeName(Text(FDir / "set.zip"), uint16_t(number)); }
  // AddSpannedFile returns the position the volume takes in the list, counted from 0, so volume v
  // lands at v - 1.
  void AddVolumes(TOpenZip& zip) {
    for (int v = 1; v <= FVolumes; ++v)
      EXPECT_EQ(zip.AddSpannedFile(Volume(v)), v - 1);
  }

  testing::TempDir FDir;
  std::vector<std::string> FContents;
  int FVolumes = 0;
};

TEST_F(OpenZipSpanned, TheListedVolumesAreReadAsOneArchive) {
  TOpenZip zip;
  AddVolumes(zip);
  zip.ReadSpannedZip();
  EXPECT_TRUE(zip.SpannedFileAvailable());
  // A read set counts as spanned only: ordinary-file availability stays false.
  EXPECT_FALSE(zip.FileAvailable());
  ASSERT_EQ(zip.Count(), 3);
  EXPECT_EQ(zip.FileName(2), u"part2.bin");
  EXPECT_EQ(zip.UncompressedSize(1), 150000);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(AsString(zip.ExtractSpannedFileAsVariant(i)), FContents[size_t(i)]) << i;
  }
  // The ordinary members have no file or stream to read from.
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ExtractFileAsVariant(0); }),
            "No files available to save.");

  // The path root must be set before extracting to disk. The name passed replaces entry 1's stored
  // name, and that name is returned.
  zip.SetPathRoot(Text(FDir / "out"));
  EXPECT_EQ(zip.ExtractSpannedFileToDisk(u"middle.bin", 1), u"middle.bin");
  EXPECT_EQ(testing::ReadFile(FDir / "out/middle.bin"), FContents[1]);
  // Each entry is written under its stored name in the path root.
  zip.ExtractAllSpannedToDisk();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(testing::ReadFile(FDir / ("out/part" + std::to_string(i) + ".bin")),
              FContents[size_t(i)]);
  }
}

TEST_F(OpenZipSpanned, TheVolumeListIsFilledAndEmptied) {
  TOpenZip zip;
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadSpannedZip(); }),
            "Add files to list before reading.");
  AddVolumes(zip);
  zip.ReadSpannedZip();
  // Clearing empties the list, so the next AddSpannedFile starts again at position 0. The one
  // volume listed afterwards has not been read as a set, so extraction is refused.
  zip.ClearSpannedFiles();
  EXPECT_FALSE(zip.SpannedFileAvailable());
  EXPECT_EQ(zip.AddSpannedFile(Volume(1)), 0);  // positions start again
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ExtractSpannedFileAsVariant(0); }),
            "No files available to save.");
}

TEST_F(OpenZipSpanned, ReadingBytesAfterASetForgetsTheSet) {
  testing::CraftedArchive other;
  other.Entries.push_back({.Name = "other.txt", .Content = "other"});
  TOpenZip zip;
  AddVolumes(zip);
  zip.ReadSpannedZip();
  zip.ClearSpannedFiles();  // a load with volumes listed would read them as a set
  // Read only after clearing the list. The bytes then replace the set as the source for ordinary
  // extraction.
  zip.ReadZipFromVariant(Bytes(other.Build()));
  EXPECT_FALSE(zip.SpannedFileAvailable());
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "other");
}

}  // namespace
}  // namespace vorlanth
