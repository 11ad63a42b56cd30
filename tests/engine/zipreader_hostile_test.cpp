// The reader against archives made to harm: entries that share bytes, names that decode to
// nothing, scratch files that name the archive or the target, and files that are no files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/zipwriter.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::CraftedArchive;
using testing::CraftedEntry;
using testing::MessageOf;
using testing::TempDir;

// Feeds TZipReader archives built to mislead it and checks the exact EZipError text or the
// outcome. Most tests build bytes with CraftedArchive, sometimes with hand-set offsets or spliced
// parts, and load them through LoadMessage or a reader of their own; LocalHeaderOffset finds where
// each local header sits so other entries can point at it. The spanned test writes a real set with
// TZipWriter, edits the joined bytes and writes them back volume by volume. The rest cover a name
// that is only a byte order mark, scratch names that match the archive or a target, and a FIFO
// given as the archive.
const char* const kOverlap =
    "Error reading zip file - entries overlap one another (possible zip bomb).";
const char* const kIntoCentral =
    "Error reading zip file - an entry runs into the central directory.";

// Each call uses its own reader and stream, so a load leaves no state for the next one.
std::string LoadMessage(const std::string& bytes) {
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader reader;
  return MessageOf<EZipError>([&] { reader.ReadFromStream(stream); });
}

// Offset of the n-th local header (from 0) in a crafted archive.
uint32_t LocalHeaderOffset(const std::string& bytes, int n) {
  // Each search after the first begins one byte past the last hit. For n = 1 the first search
  // finds offset 0 and the second finds the next header.
  size_t at = 0;
  for (int i = 0; i <= n; ++i)
    at = bytes.find(std::string("PK\3\4", 4), i == 0 ? 0 : at + 1);
  return uint32_t(at);
}

TEST(HostileArchives, EntriesThatShareBytesAreRefusedAtLoad) {
  // The zip bomb: ten central headers naming one local header of 1 MiB of one letter, which
  // would extract as 10 MiB (the local headers of the other nine are never named).
  CraftedArchive bomb;
  // Offset 0 on every entry makes all ten central headers name the first local header.
  for (int i = 0; i < 10; ++i)
    bomb.Entries.push_back(
        {.Name = "copy" + std::to_string(i), .Content = std::string(1 << 20, 'z'), .Offset = 0});
  EXPECT_EQ(LoadMessage(bomb.Build()), kOverlap);

  // Built only to learn where its second local header starts, for the "header inside another
  // entry's data" case.
  const std::string plain = CraftedArchive{.Entries = {{.Name = "a.txt", .Content = "alpha"},
                                                       {.Name = "b.txt", .Content = "beta"}}}
                                .Build();
  const uint32_t second = LocalHeaderOffset(plain, 1);
  const struct {
    const char* What;
    CraftedArchive Archive;
    // Two entries sharing bytes give the overlap message, while a size or offset that reaches the
    // central directory gives the other one.
    const char* Message;
  } cases[] = {
      {"a second entry that names the first one's header",
       {.Entries = {{.Name = "a.txt", .Content = "alpha"},
                    {.Name = "b.txt", .Content = "beta", .Offset = 0}}},
       kOverlap},
      {"a header inside another entry's data",
       {.Entries = {{.Name = "outer",
                     .Content = "",
                     .Method = 0,
                     .Data = plain.substr(0, second),
                     .Crc = 0,
                     .UncompressedSize = 0},
                    {.Name = "inner", .Content = "alpha", .Offset = 30 + 5}}},
       kOverlap},
      {"a compressed size that runs into the central directory",
       {.Entries = {{.Name = "a.txt", .Content = "alpha"},
                    {.Name = "b.txt",
                     .Content = "beta",
                     .CompressedSize = 100,
                     .LocalCompressedSize = uint32_t(testing::Deflate("beta").size())}}},
       kIntoCentral},
      {"an offset beyond the central directory",
       {.Entries = {{.Name = "a.txt", .Content = "alpha"},
                    {.Name = "b.txt", .Content = "beta", .Offset = 0x7FFFFFFF}}},
       kIntoCentral},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LoadMessage(c.Archive.Build()), c.Message) << c.What;
}

// In a spanned set the volumes count as one run of bytes: an entry named twice is refused
// though its two names point into the volumes as the set's own offsets do.
TEST(HostileArchives, ASpannedSetWhoseEntriesOverlapIsRefused) {
  TempDir dir;
  testing::WriteFile(dir / "a.txt", testing::TextLines(20000, 1));
  testing::WriteFile(dir / "b.txt", testing::TextLines(20000, 2));
  TZipWriter writer;
  writer.SetSpanDisk(true);
  // A disk size of 2000 bytes splits two files of 20000 text lines over several volumes, which the
  // assertion below requires.
  writer.SetDiskSize(2000);
  writer.FileList() = {Text(dir / "a.txt"), Text(dir / "b.txt")};
  writer.WriteZIPFile(Text(dir / "set.zip"));
  std::vector<std::string> volumes;
  std::string whole;
  // Volumes are numbered from 1, and their joined content is the set as one run of bytes.
  for (uint16_t v = 1; v <= writer.DiskCount(); ++v) {
    volumes.push_back(ToUtf8(SpanVolumeName(Text(dir / "set.zip"), v)));
    whole += testing::ReadFile(volumes.back());
  }
  ASSERT_GT(volumes.size(), 2u);
  auto load = [&] {
    TZipReader reader;
    for (const std::string& volume : volumes)
      reader.AddSpannedFile(Text(volume));
    return MessageOf<EZipError>([&] { reader.ReadSpannedZip(); });
  };
  // MessageOf yields "(no exception)" when nothing throws, so the untouched set must load.
  EXPECT_EQ(load(), "(no exception)");

  // The second central header takes the first one's disk number and offset.
  const size_t first = whole.rfind("a.txt") - 46;
  const size_t second = whole.rfind("b.txt") - 46;
  // Offset 34 in a central header holds the two-byte disk number and offset 42 the four-byte local
  // header offset, so b.txt now names a.txt's data.
  whole.replace(second + 34, 2, whole, first + 34, 2);
  whole.replace(second + 42, 4, whole, first + 42, 4);
  size_t at = 0;
  // Each volume gets back exactly as many bytes as it had, so the edited bytes land in the right
  // volume.
  for (const std::string& volume : volumes) {
    const size_t size = testing::ReadFile(volume).size();
    testing::WriteFile(volume, whole.substr(at, size));
    at += size;
  }
  EXPECT_EQ(load(), kOverlap);
}

TEST(HostileArchives, EntriesInAnyOrderThatShareNothingLoad) {
  // The central directory lists the entries the other way round from the file.
  const std::string straight = CraftedArchive{.Entries = {{.Name = "first", .Content = "1st"},
                                                          {.Name = "second", .Content = "2nd"}}}
                                   .Build();
  const uint32_t second = LocalHeaderOffset(straight, 1);
  // Both archives hold the same two entries, so their local parts have the same length, and
  // reversed's offsets, set from straight, point at straight's headers.
  const std::string reversed =
      CraftedArchive{.Entries = {{.Name = "second", .Content = "2nd", .Offset = second},
                                 {.Name = "first", .Content = "1st", .Offset = 0}}}
          .Build();
  const std::string centralSignature("PK\1\2", 4);
  // The local part of one archive is joined to the reversed central part of the other.
  const std::string bytes = straight.substr(0, straight.find(centralSignature)) +
                            reversed.substr(reversed.find(centralSignature));
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader reader;
  reader.ReadFromStream(stream);
  ASSERT_EQ(reader.Count(), 2);
  // Index follows central-directory order, so entry 0 is "second" although its data comes last in
  // the file.
  for (const auto& [index, content] : {std::pair{0, "2nd"}, std::pair{1, "1st"}}) {
    MemoryStream out;
    reader.ExtractFileToStream(out, index);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), content);
  }
}

TEST(HostileArchives, ANameOfAByteOrderMarkAloneFallsBackToAnsi) {
  MemoryStream name(std::vector<uint8_t>{0xEF, 0xBB, 0xBF});
  // With nothing after the mark, each byte is read as the character of the same value instead of
  // being stripped as UTF-8.
  EXPECT_EQ(TZipReader::ReadTextFromStream(name, 3), u"\u00EF\u00BB\u00BF");
  MemoryStream marked(std::vector<uint8_t>{0xEF, 0xBB, 0xBF, 'a'});
  // With text after it, the mark is dropped and the rest is read as UTF-8.
  EXPECT_EQ(TZipReader::ReadTextFromStream(marked, 4), u"a");

  const std::string bytes =
      CraftedArchive{.Entries = {{.Name = "\xEF\xBB\xBF", .Content = "x"}}}.Build();
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader reader;
  reader.ReadFromStream(stream);
  ASSERT_EQ(reader.Count(), 1);
  // A stored name of the mark alone gets the same byte-for-byte reading.
  EXPECT_EQ(reader.FileProperties(0).FileName, u"\u00EF\u00BB\u00BF");
}

TEST(HostileArchives, AScratchFileThatNamesTheArchiveOrTheTargetIsRefused) {
  TempDir dir;
  const std::string archive =
      CraftedArchive{.Entries = {{.Name = "a.txt", .Content = "alpha"}}}.Build();
  testing::WriteFile(dir / "in.zip", archive);
  testing::WriteFile(dir / "out/a.txt", "existing");
  TZipReader reader;
  reader.ReadFromFile(Text(dir / "in.zip"));
  reader.SetPathRoot(Text(dir / "out"));
  MemoryStream stream;
  const struct {
    const char* What;
    std::string Temp;
    bool ToDisk;
  } cases[] = {
      {"the archive", dir / "in.zip", false},
      {"the archive, extracting to disk", dir / "in.zip", true},
      {"an existing target", dir / "out/a.txt", true},
      {"a target spelt otherwise", dir / "out/./a.txt", true},
  };
  for (const auto& c : cases) {
    reader.SetTempFileName(Text(c.Temp));
    EXPECT_EQ(MessageOf<EZipError>([&] {
                if (c.ToDisk) {
                  reader.ExtractFileToDisk(u"", 0);
                } else {
                  reader.ExtractFileToStream(stream, 0);
                }
              }),
              "Error creating temporary file.")
        << c.What;
    // After each refusal the archive and the existing target keep their content.
    EXPECT_EQ(testing::ReadFile(dir / "in.zip"), archive) << c.What;
    EXPECT_EQ(testing::ReadFile(dir / "out/a.txt"), "existing") << c.What;
  }
  // A target that is not there yet: the scratch file would be made there and then deleted.
  reader.SetTempFileName(Text(dir / "out/new.txt"));
  EXPECT_EQ(MessageOf<EZipError>([&] { reader.ExtractFileToDisk(u"new.txt", 0); }),
            "Error creating temporary file.");
  EXPECT_FALSE(testing::FileExists(dir / "out/new.txt"));
  EXPECT_EQ(stream.Size(), 0);

  // A scratch name apart from the target lets the same extraction succeed and be removed
  // afterwards.
  reader.SetTempFileName(Text(dir / "scratch"));
  EXPECT_EQ(reader.ExtractFileToDisk(u"new.txt", 0), u"new.txt");
  EXPECT_EQ(testing::ReadFile(dir / "out/new.txt"), "alpha");
  EXPECT_FALSE(testing::FileExists(dir / "scratch"));
}

TEST(HostileArchives, AFifoIsNoArchiveAndOpeningItDoesNotWait) {
  TempDir dir;
  // 0644 gives the FIFO owner read and write and everyone else read only.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  TZipReader reader;
  // ReadFromFile reports the FIFO as a missing file and returns instead of blocking on the open.
  EXPECT_EQ(MessageOf<EZipError>([&] { reader.ReadFromFile(Text(dir / "fifo")); }),
            "File not found - " + dir / "fifo");
  const testing::CommandResult listed = testing::RunCommand(
      testing::ShellQuote(testing::CliPath()) + " list " + testing::ShellQuote(dir / "fifo"));
  EXPECT_EQ(listed.ExitCode, 1);
  // The tool prints the same message with its name in front and exits with 1.
  EXPECT_EQ(listed.Output, "vorlanth: File not found - " + dir / "fifo" + "\n");
}

}  // namespace
}  // namespace vorlanth
