// Reading spanned sets: our own sets at many volume sizes, the boundaries that matter, the
// failures of loading and extraction, and the reader's states around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/zipwriter.h"
#include "tests/common/testing.h"
#include "tests/engine/archive_layout.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

namespace fs = std::filesystem;
using testing::MessageOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Content(const MemoryStream& stream) {
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Where the parts of one entry lie in the whole spanned output (spanning signature included).
struct EntrySpan {
  uint32_t HeaderStart, DataStart, DataEnd;
};

// Sources written to disk, zipped by our writer into span or split sets.
class SetMaker {
 public:
  explicit SetMaker(const TempDir& dir) : FDir(dir) {}

  void Add(const std::string& name, const std::string& content) {
    WriteFile(FDir / ("src/" + name), content);
    FWriter.FileList().push_back(Text(FDir / ("src/" + name)));
    FEntries.emplace_back(name, content);
  }
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return FEntries; }

  // The parts of each entry, and where the central directory begins, in a spanned output: the
  // same bytes as the unspanned archive behind a 4-byte signature.
  void Measure(std::vector<EntrySpan>& entries, uint32_t& centralStart) {
    FWriter.SetSpanDisk(false);
    MemoryStream whole;
    FWriter.ZipStream(whole);
    const testing::ArchiveLayout layout = testing::ReadLayout(Content(whole));
    entries.clear();
    for (const testing::LayoutEntry& entry : layout.Entries) {
      const uint32_t start = 4 + entry.Offset;
      const uint32_t data = start + 30 + uint32_t(entry.LocalName.size()) + entry.LocalExtraLength;
      entries.push_back({start, data, data + entry.CompressedSize});
    }
    centralStart = 4 + layout.CentralOffset;
  }

  // Writes the set with volumes of `volumeSize` bytes and returns its files in volume order.
  std::vector<std::string> Write(uint32_t volumeSize, bool split, const std::string& name) {
    FWriter.SetSpanDisk(true);
    FWriter.SetDiskSize(volumeSize);
    FWriter.SetSplitArchive(split);
    const std::string archive = FDir / name;
    FWriter.WriteZIPFile(Text(archive));
    std::vector<std::string> volumes;
    const uint16_t count = FWriter.DiskCount();
    for (uint16_t v = 1; v <= count; ++v) {
      if (count == 1 || (split && v == count)) {
        volumes.push_back(archive);
      } else {
        volumes.push_back(
            ToUtf8(split ? SplitVolumeName(Text(archive), v) : SpanVolumeName(Text(archive), v)));
      }
    }
    return volumes;
  }
  const TZipWriter& Writer() const { return FWriter; }

 private:
  const TempDir& FDir;
  TZipWriter FWriter;
  std::vector<std::pair<std::string, std::string>> FEntries;
};

void LoadSet(TZipReader& reader, const std::vector<std::string>& volumes) {
  reader.ClearSpannedFiles();
  for (size_t i = 0; i < volumes.size(); ++i)
    EXPECT_EQ(reader.AddSpannedFile(Text(volumes[i])), int32_t(i));
  reader.ReadSpannedZip();
}

// Loads the set, extracts every entry to disk and into streams, and compares with the sources.
void ExpectSetReadsWhole(const std::vector<std::string>& volumes,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& out, const std::string& context) {
  TZipReader reader;
  LoadSet(reader, volumes);
  ASSERT_TRUE(reader.SpannedFileAvailable()) << context;
  EXPECT_FALSE(reader.FileAvailable()) << context;
  EXPECT_EQ(reader.FileName(), u"") << context;
  ASSERT_EQ(reader.Count(), int32_t(entries.size())) << context;
  reader.SetPathRoot(Text(out));
  reader.ExtractAllSpannedToDisk();
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(ToUtf8(reader.FileProperties(int32_t(i)).FileName), entries[i].first) << context;
    EXPECT_EQ(ReadFile(out + "/" + entries[i].first), entries[i].second)
        << context << " " << entries[i].first;
    MemoryStream stream;
    reader.ExtractSpannedFileToStream(stream, int32_t(i));
    EXPECT_EQ(Content(stream), entries[i].second) << context << " " << entries[i].first;
  }
}

// How the volume boundaries of one set fall, counted over a run of sets.
struct BoundaryCases {
  int HeaderEndsVolume = 0;  // a local header ends a volume; its data begins the next
  int DataEndsVolume = 0;    // an entry's data ends a volume; the next begins with a header
  int CentralContinues = 0;  // the central directory goes on in the next volume
  int EntryOverThree = 0;    // one entry's data lies in three volumes or more
  int SingleVolume = 0;      // the "PK00" form

  void Count(const TDiskBreakArray& breaks, const std::vector<EntrySpan>& entries,
             uint32_t centralStart) {
    if (breaks.size() == 2) ++SingleVolume;
    for (size_t k = 1; k + 1 < breaks.size(); ++k) {
      const uint32_t b = breaks[k];
      if (b > centralStart) ++CentralContinues;
      for (const EntrySpan& e : entries) {
        if (b == e.DataStart && e.DataEnd > e.DataStart) ++HeaderEndsVolume;
        if (b == e.DataEnd) ++DataEndsVolume;
      }
    }
    for (const EntrySpan& e : entries) {
      int inside = 0;
      for (uint32_t b : breaks)
        inside += b > e.DataStart && b < e.DataEnd;
      EntryOverThree += inside >= 2;
    }
  }
};

TEST(SpannedRead, OurSetsAtManyVolumeSizesLoadAndExtractWhole) {
  TempDir dir;
  SetMaker maker(dir);
  maker.Add("empty.txt", "");
  maker.Add("one.bin", testing::PseudoRandomBytes(1, 1));
  maker.Add("small.bin", testing::PseudoRandomBytes(700, 2));
  maker.Add("text.txt", testing::TextLines(6000, 3));
  maker.Add("middle.bin", testing::PseudoRandomBytes(2500, 4));
  maker.Add("large.bin", testing::PseudoRandomBytes(9000, 5));
  maker.Add("last.bin", testing::PseudoRandomBytes(300, 6));
  std::vector<EntrySpan> spans;
  uint32_t centralStart = 0;
  maker.Measure(spans, centralStart);

  // A sweep, plus the sizes that end the first volume exactly at each header's end, at each
  // entry's data end, and inside the central directory.
  std::vector<uint32_t> sizes;
  for (uint32_t size = 64; size < 4000; size += 41)
    sizes.push_back(size);
  for (const EntrySpan& e : spans) {
    sizes.push_back(e.DataStart);
    sizes.push_back(e.DataEnd);
  }
  for (uint32_t extra : {0u, 30u, 60u, 90u})
    sizes.push_back(centralStart + extra);
  sizes.push_back(1000000);
  // The writer refuses sizes that cannot hold its largest header (a central one).
  std::erase_if(sizes, [](uint32_t size) { return size < 64; });

  BoundaryCases cases;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const bool split = i % 2 == 1;
    const std::string name = "set" + std::to_string(i);
    const std::vector<std::string> volumes = maker.Write(sizes[i], split, name + ".zip");
    cases.Count(maker.Writer().DiskBreaks(), spans, centralStart);
    ExpectSetReadsWhole(volumes, maker.Entries(), dir / (name + "-out"),
                        "volume size " + std::to_string(sizes[i]) + (split ? " split" : " span"));
    if (::testing::Test::HasFailure()) break;
    fs::remove_all(dir / (name + "-out"));
    for (const std::string& volume : volumes)
      fs::remove(volume);
  }
  EXPECT_GT(cases.HeaderEndsVolume, 0);
  EXPECT_GT(cases.DataEndsVolume, 0);
  EXPECT_GT(cases.CentralContinues, 0);
  EXPECT_GT(cases.EntryOverThree, 0);
  EXPECT_GT(cases.SingleVolume, 0);
}

// Two entries and their measured layout: volume sizes are chosen from it so that a boundary
// falls exactly where a case needs it.
class SpannedBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    FMaker.Add("a.bin", testing::PseudoRandomBytes(3000, 11));
    FMaker.Add("b.bin", testing::PseudoRandomBytes(2000, 12));
    FMaker.Measure(FSpans, FCentralStart);
  }
  static std::string Head(const std::string& volume) { return ReadFile(volume).substr(0, 4); }

  TempDir FDir;
  SetMaker FMaker{FDir};
  std::vector<EntrySpan> FSpans;
  uint32_t FCentralStart = 0;
};

TEST_F(SpannedBoundary, EachBoundaryCaseLoadsAndExtracts) {
  struct Case {
    const char* Name;
    uint32_t VolumeSize;
    size_t Volume;       // a volume that must begin as `Begins` says
    const char* Begins;  // its first four bytes; empty: entry data
    size_t VolumeCount;
  };
  const std::string local("PK\3\4", 4), central("PK\1\2", 4);
  const Case cases[] = {
      // b.bin's header ends the first volume: its data begins the second, and no byte of it
      // is in the first.
      {"header ends a volume", FSpans[1].DataStart, 1, "", 0},
      // a.bin's data ends the first volume; b.bin's header begins the second.
      {"data ends a volume", FSpans[0].DataEnd, 1, "PK\3\4", 0},
      // b.bin's data ends the first volume; the central directory begins the second.
      {"central directory begins a volume", FSpans[1].DataEnd, 1, "PK\1\2", 2},
      // The first central header fits behind the data, the second begins the next volume.
      {"central directory continues", FCentralStart + 46 + 5 + 10, 1, "PK\1\2", 2},
      // a.bin's data runs from the first volume through the whole second into the third.
      {"an entry over three volumes", 1200, 1, "", 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> volumes = FMaker.Write(c.VolumeSize, false, "set.zip");
    ASSERT_GT(volumes.size(), c.Volume) << c.Name;
    const std::string head = Head(volumes[c.Volume]);
    if (std::string_view(c.Begins).empty()) {
      EXPECT_NE(head, local) << c.Name;
      EXPECT_NE(head, central) << c.Name;
    } else {
      EXPECT_EQ(head, c.Begins) << c.Name;
    }
    if (c.VolumeCount != 0) {
      EXPECT_EQ(volumes.size(), c.VolumeCount) << c.Name;
    }
    ExpectSetReadsWhole(volumes, FMaker.Entries(), FDir / "out", c.Name);
    fs::remove_all(FDir / "out");
    for (const std::string& volume : volumes)
      fs::remove(volume);
  }
  // In the three-volume case the second volume is data only: a.bin's data covers it whole.
  const std::vector<std::string> volumes = FMaker.Write(1200, false, "set.zip");
  EXPECT_LT(FSpans[0].DataStart, 1200u);
  EXPECT_GT(FSpans[0].DataEnd, 2400u);
}

TEST_F(SpannedBoundary, OneVolumeWithTheSingleVolumeMarker) {
  const std::vector<std::string> volumes = FMaker.Write(1000000, true, "one.zip");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(Head(volumes[0]), "PK00");
  ExpectSetReadsWhole(volumes, FMaker.Entries(), FDir / "out", "single volume");
}

// A three-volume set of our writer, for the failures.
class SpannedFailures : public SpannedBoundary {
 protected:
  void SetUp() override {
    SpannedBoundary::SetUp();
    FVolumes = FMaker.Write(2000, false, "set.zip");
    ASSERT_EQ(FVolumes.size(), 3u);
    FReader.SetPathRoot(Text(FDir / "out"));
  }
  std::string LoadMessage(const std::vector<std::string>& volumes) {
    FReader.ClearSpannedFiles();
    for (const std::string& volume : volumes)
      FReader.AddSpannedFile(Text(volume));
    return MessageOf<EZipError>([&] { FReader.ReadSpannedZip(); });
  }
  std::string ExtractMessage(int32_t index) {
    return MessageOf<EZipError>([&] { FReader.ExtractSpannedFileToDisk(u"", index); });
  }
  // Rewrites the 16-bit or 32-bit field at `at` of the last volume's central header `entry`.
  void PatchCentral(size_t entry, size_t at, uint32_t value, size_t width) {
    std::string last = ReadFile(FVolumes.back());
    size_t header = last.find(std::string("PK\1\2", 4));
    for (size_t i = 0; i < entry; ++i)
      header = last.find(std::string("PK\1\2", 4), header + 4);
    for (size_t i = 0; i < width; ++i)
      last[header + at + i] = char(value >> (8 * i));
    WriteFile(FVolumes.back(), last);
  }

  std::vector<std::string> FVolumes;
  TZipReader FReader;
};

TEST_F(SpannedFailures, LoadFailuresLeaveTheReaderEmpty) {
  const std::string missing = FDir / "missing.zip";
  const std::vector<std::string> v = FVolumes;
  struct Case {
    const char* Name;
    std::vector<std::string> Volumes;
    std::string Message;
  };
  const Case cases[] = {
      {"a missing name", {v[0], missing, v[2]}, "File not found - " + missing},
      {"wrong order", {v[1], v[0], v[2]}, "Error reading zip file - invalid format."},
      {"a volume after the end",
       {v[0], v[1], v[2], v[0]},
       "Error reading zip file - invalid format."},
      {"the last volume missing",
       {v[0], v[1]},
       "Error reading zip file - the volumes end before the archive does."},
      {"a volume twice", {v[0], v[0], v[1], v[2]}, "Error reading zip file - invalid format."},
  };
  for (const Case& c : cases) {
    // A good load first, so that the failure has something to clear.
    ASSERT_EQ(LoadMessage(FVolumes), "(no exception)");
    EXPECT_EQ(LoadMessage(c.Volumes), c.Message) << c.Name;
    EXPECT_EQ(FReader.Count(), 0) << c.Name;
    EXPECT_FALSE(FReader.SpannedFileAvailable()) << c.Name;
    EXPECT_EQ(FReader.SpannedFileList().size(), c.Volumes.size()) << c.Name;
  }
  // An empty list is refused before anything changes.
  ASSERT_EQ(LoadMessage(FVolumes), "(no exception)");
  EXPECT_EQ(LoadMessage({}), "Add files to list before reading.");
  EXPECT_EQ(FReader.Count(), 2);
}

TEST_F(SpannedFailures, AMissingNameIsAcceptedUntilTheLoad) {
  EXPECT_EQ(FReader.AddSpannedFile(Text(FDir / "nowhere.zip")), 0);
  EXPECT_EQ(FReader.AddSpannedFile(Text(FDir / "nowhere.zip")), 1);
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ReadSpannedZip(); }),
            "File not found - " + FDir / "nowhere.zip");
}

TEST_F(SpannedFailures, ExtractionFailuresLeaveNoPartialFile) {
  ASSERT_EQ(LoadMessage(FVolumes), "(no exception)");
  EXPECT_EQ(ExtractMessage(2), "Index out of range.");
  EXPECT_EQ(ExtractMessage(-1), "Index out of range.");

  // a.bin's data runs on into the second volume: without it, the list ends too soon.
  const std::string second = ReadFile(FVolumes[1]);
  fs::remove(FVolumes[1]);
  WriteFile(FDir / "out/a.bin", "earlier");
  EXPECT_EQ(ExtractMessage(0), "Error opening file.");
  EXPECT_EQ(ReadFile(FDir / "out/a.bin"), "earlier");
  WriteFile(FVolumes[1], second);

  // One byte of the second volume changed: the content no longer matches its CRC-32.
  std::string damaged = second;
  damaged[500] = char(damaged[500] ^ 0x55);
  WriteFile(FVolumes[1], damaged);
  // (Random bytes do not compress: the deflate data holds them as they are.)
  EXPECT_EQ(ExtractMessage(0), "CRC error - a.bin");
  EXPECT_EQ(ReadFile(FDir / "out/a.bin"), "earlier");
  MemoryStream stream;
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ExtractSpannedFileToStream(stream, 0); }),
            "CRC error - a.bin");
  WriteFile(FVolumes[1], second);
  EXPECT_EQ(testing::ListNames(FDir / "out"), std::vector<std::string>{"a.bin"});

  // The set stays loaded through every failure.
  EXPECT_EQ(ExtractMessage(0), "(no exception)");
  EXPECT_EQ(ReadFile(FDir / "out/a.bin"), FMaker.Entries()[0].second);
}

TEST_F(SpannedFailures, AnEntryMustLieInsideTheList) {
  // In a central header: the compressed size at offset 20, the disk number start at 34, the
  // local header's offset at 42.
  const std::string original = ReadFile(FVolumes.back());
  PatchCentral(1, 34, 7, 2);
  ASSERT_EQ(LoadMessage(FVolumes), "(no exception)");
  EXPECT_EQ(ExtractMessage(1), "Error reading source file.");
  MemoryStream stream;
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ExtractSpannedFileToStream(stream, 1); }),
            "Error reading source file.");
  // Offsets and sizes that take an entry out of its own place are refused when the set loads:
  // the volumes count as one run of bytes.
  WriteFile(FVolumes.back(), original);
  const struct {
    size_t Entry, At;
    uint32_t Value;
    size_t Width;
    const char* Message;
  } refused[] = {
      {1, 42, 0x7FFFFFF0, 4, "Error reading zip file - an entry runs into the central directory."},
      {1, 42, 10, 4, "Error reading zip file - entries overlap one another (possible zip bomb)."},
      {0, 20, 0x7FFFFFF0, 4, "Error reading zip file - an entry runs into the central directory."},
  };
  for (const auto& r : refused) {
    WriteFile(FVolumes.back(), original);
    PatchCentral(r.Entry, r.At, r.Value, r.Width);
    EXPECT_EQ(LoadMessage(FVolumes), r.Message) << r.Entry << " " << r.At;
  }
  // A local header gone by the time its entry is extracted.
  WriteFile(FVolumes.back(), original);
  ASSERT_EQ(LoadMessage(FVolumes), "(no exception)");
  const TZipRec second = FReader.FileProperties(1);
  std::string volume = ReadFile(FVolumes[second.Disk]);
  volume[second.Offset + 2] = 'X';
  WriteFile(FVolumes[second.Disk], volume);
  EXPECT_EQ(ExtractMessage(1), "Error reading zip file - invalid local header.");
  EXPECT_FALSE(testing::FileExists(FDir / "out/a.bin"));
  EXPECT_FALSE(testing::FileExists(FDir / "out/b.bin"));
}

TEST_F(SpannedFailures, StatesAcrossLoadsAndClearing) {
  // Nothing loaded, and a file loaded: no spanned extraction.
  EXPECT_EQ(ExtractMessage(0), "No files available to save.");
  TZipWriter single;
  single.FileList().push_back(Text(FDir / "src/a.bin"));
  single.WriteZIPFile(Text(FDir / "single.zip"));
  FReader.ReadFromFile(Text(FDir / "single.zip"));
  EXPECT_EQ(ExtractMessage(0), "No files available to save.");

  // A loaded set: no single-archive extraction.
  ASSERT_EQ(LoadMessage(FVolumes), "(no exception)");
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 0); }),
            "No files available to save.");

  // Clearing the list ends spanned extraction but keeps the table.
  FReader.ClearSpannedFiles();
  EXPECT_EQ(FReader.Count(), 2);
  EXPECT_FALSE(FReader.SpannedFileAvailable());
  EXPECT_EQ(ExtractMessage(0), "No files available to save.");
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ExtractAllSpannedToDisk(); }),
            "No files available to save.");
  MemoryStream stream;
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ExtractSpannedFileToStream(stream, 0); }),
            "No files available to save.");

  // After a set, ReadFromFile loads a single archive; the list stays and with it spanned mode.
  ASSERT_EQ(LoadMessage(FVolumes), "(no exception)");
  FReader.ReadFromFile(Text(FDir / "single.zip"));
  EXPECT_TRUE(FReader.FileAvailable());
  EXPECT_FALSE(FReader.SpannedFileAvailable());
  EXPECT_EQ(FReader.SpannedFileList().size(), 3u);
  EXPECT_EQ(ExtractMessage(0), "No files available to save.");
}

TEST_F(SpannedFailures, SpannedModeRefusesEntriesItCannotSkip) {
  // An ordinary archive with a data descriptor: readable alone, not while volumes are listed.
  testing::CraftedArchive archive{
      .Entries = {{.Name = "d.txt", .Content = "descriptor", .DataDescriptor = true}}};
  WriteFile(FDir / "dd.zip", archive.Build());
  FReader.ReadFromFile(Text(FDir / "dd.zip"));
  EXPECT_EQ(FReader.Count(), 1);
  FReader.AddSpannedFile(Text(FVolumes[0]));
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ReadFromFile(Text(FDir / "dd.zip")); }),
            "Error reading zip file - unsupported format.");
  EXPECT_EQ(LoadMessage({FDir / "dd.zip"}), "Error reading zip file - unsupported format.");
  // Nor a size that runs past the end of an ordinary archive: it cannot be scanned for.
  testing::CraftedArchive cut{
      .Entries = {{.Name = "c.txt", .Content = "cut", .LocalCompressedSize = 100000}}};
  WriteFile(FDir / "cut.zip", cut.Build());
  EXPECT_EQ(MessageOf<EZipError>([&] { FReader.ReadFromFile(Text(FDir / "cut.zip")); }),
            "Error reading zip file - unsupported format.");
  FReader.ClearSpannedFiles();
  FReader.ReadFromFile(Text(FDir / "cut.zip"));
  EXPECT_EQ(FReader.Count(), 1);
}

TEST_F(SpannedFailures, ScratchFileAndFolderEntries) {
  TZipWriter writer;
  WriteFile(FDir / "tree/sub/x.txt", testing::TextLines(5000, 9));
  writer.SetKeepDirInfo(true);
  writer.SetPathRoot(Text(FDir / "tree"));
  writer.FileList().push_back(Text(FDir / "tree/sub/"));
  writer.FileList().push_back(Text(FDir / "tree/sub/x.txt"));
  writer.SetSpanDisk(true);
  writer.SetDiskSize(700);
  writer.WriteZIPFile(Text(FDir / "tree.zip"));
  ASSERT_GE(writer.DiskCount(), 2);
  std::vector<std::string> volumes;
  for (uint16_t v = 1; v <= writer.DiskCount(); ++v)
    volumes.push_back(ToUtf8(SpanVolumeName(Text(FDir / "tree.zip"), v)));
  ASSERT_EQ(LoadMessage(volumes), "(no exception)");
  ASSERT_EQ(FReader.Count(), 2);
  EXPECT_EQ(FReader.FileProperties(0).FileName, u"sub/");
  FReader.SetTempFileName(Text(FDir / "scratch.tmp"));
  EXPECT_EQ(FReader.ExtractSpannedFileToDisk(u"", 0), u"sub\\");
  EXPECT_EQ(FReader.ExtractSpannedFileToDisk(u"renamed/y.txt", 1), u"renamed\\y.txt");
  EXPECT_EQ(ReadFile(FDir / "out/renamed/y.txt"), testing::TextLines(5000, 9));
  EXPECT_TRUE(fs::is_directory(FDir / "out/sub"));
  EXPECT_FALSE(testing::FileExists(FDir / "scratch.tmp"));
}

}  // namespace
}  // namespace vorlanth
