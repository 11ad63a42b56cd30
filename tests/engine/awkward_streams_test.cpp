// Streams a caller may hand in: ones that deliver at most N bytes per call, and ones that fail
// after N bytes. Loads, extractions and appends give the same results and the documented
// messages, and leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/zipreader.h"
#include "platform/errors.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::CraftedArchive;
using testing::MessageOf;

// AwkwardStream throws this message once its budget is spent. Tests compare against it to show
// that the stream's own error reaches the caller during extraction and append.
constexpr const char* kDeviceFailure = "Input/output error";

// Bytes in memory, handed out and taken in at most FPiece bytes per call; after FFailAfter
// bytes read or written in all, every call fails as a broken device would.
class AwkwardStream final : public Stream {
 public:
  // The default budget of INT64_MAX means the stream never fails, so it only cuts transfers into
  // pieces.
  AwkwardStream(const std::string& bytes, int64_t piece, int64_t failAfter = INT64_MAX)
      : FData(std::vector<uint8_t>(bytes.begin(), bytes.end())),
        FPiece(piece),
        FFailAfter(failAfter) {}
  // Short reads and short writes both count toward FMoved, so reading and writing share one
  // failure budget.
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = FData.Read(buffer, Allowed(count));
    FMoved += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = FData.Write(buffer, Allowed(count));
    FMoved += n;
    return n;
  }
  // Seeks and size queries are never limited and never fail. Only data moved is counted.
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return FData.Seek(offset, origin); }
  int64_t Size() override { return FData.Size(); }
  void SetSize(int64_t size) override { FData.SetSize(size); }
  std::string Bytes() const { return std::string(FData.Bytes().begin(), FData.Bytes().end()); }
  int64_t Moved() const { return FMoved; }

 private:
  // A zero-byte call never throws. Otherwise the call throws once the budget is spent, or moves
  // the smallest of the request, FPiece and what is left. For example, with FPiece 31 and
  // FFailAfter 50, after 31 bytes a request for 100 gets 19, and the next nonzero call throws.
  int64_t Allowed(int64_t count) {
    if (count > 0 && FMoved >= FFailAfter) throw EStreamError(kDeviceFailure);
    return std::min({count, FPiece, FFailAfter - FMoved});
  }
  MemoryStream FData;
  int64_t FPiece;
  int64_t FFailAfter;
  int64_t FMoved = 0;
};

// The sizes are single bytes, an odd size that rarely lines up with buffer boundaries, and a
// page-sized piece.
constexpr int64_t kPieces[] = {1, 31, 4096};

// What a load of `bytes` gives: the message, or the names and contents read back.
std::string LoadAndRead(Stream& stream) {
  // Builds "name=content;" for each entry. On EZipError it returns the message, prefixed with "not
  // emptied:" when a failed load left entries behind, so that partial state changes the result.
  TZipReader reader;
  try {
    reader.ReadFromStream(stream);
    std::string listing;
    for (int32_t i = 0; i < reader.Count(); ++i) {
      MemoryStream content;
      reader.ExtractFileToStream(content, i);
      listing += ToUtf8(reader.FileProperties(i).FileName) + "=" +
                 std::string(content.Bytes().begin(), content.Bytes().end()) + ";";
    }
    return listing;
  } catch (const EZipError& error) {
    if (reader.Count() != 0) return std::string("not emptied: ") + error.what();
    return error.what();
  }
}

// Gives the reference result, from an ordinary memory stream that hands out everything it is asked
// for.
std::string Plain(const std::string& bytes) {
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return LoadAndRead(stream);
}

// Archives that load, and archives refused for every reason the reader names.
std::vector<std::pair<std::string, std::string>> Archives() {
  CraftedArchive good;
  good.Entries.push_back({.Name = "a.txt", .Content = "alpha alpha alpha"});
  good.Entries.push_back({.Name = "stored.bin", .Content = "as it is", .Method = 0});
  good.Entries.push_back({.Name = "big.txt", .Content = testing::TextLines(200000, 3)});
  CraftedArchive descriptor = good;
  descriptor.Entries[0].Flags = 8;  // the walk scans for the central directory
  CraftedArchive encrypted = good;
  encrypted.Entries[1].Flags = 1;
  CraftedArchive bzip2 = good;
  bzip2.Entries[0].Method = 12;
  std::vector<std::pair<std::string, std::string>> archives = {
      {"good", good.Build()},
      {"data descriptor", descriptor.Build()},
      {"encrypted", encrypted.Build()},
      {"bzip2", bzip2.Build()},
  };
  // Every way of cutting a small archive short.
  CraftedArchive small;
  small.Entries.push_back({.Name = "a.txt", .Content = "alpha"});
  small.Entries.push_back({.Name = "b.txt", .Content = "bravo"});
  const std::string whole = small.Build();
  // Every prefix length from 0 bytes to one byte short of the whole archive gives one truncated
  // case.
  for (size_t length = 0; length < whole.size(); ++length)
    archives.push_back({"cut at " + std::to_string(length), whole.substr(0, length)});
  return archives;
}

TEST(AwkwardStreams, ReadsInSmallPiecesGiveWhatAPlainStreamGives) {
  for (const auto& [label, bytes] : Archives()) {
    const std::string expected = Plain(bytes);
    for (const int64_t piece : kPieces) {
      AwkwardStream stream(bytes, piece);
      EXPECT_EQ(LoadAndRead(stream), expected) << label << ", pieces of " << piece;
    }
  }
  // Guards the loop above: the first archive must really load, or it would only compare two
  // identical failures.
  EXPECT_TRUE(Plain(Archives()[0].second).starts_with("a.txt=alpha alpha alpha;"));
}

TEST(AwkwardStreams, AStreamThatFailsMidLoadOrMidExtraction) {
  const std::string bytes = Archives()[0].second;
  // A stream with unlimited pieces and no budget measures how many bytes one complete load moves.
  AwkwardStream counting(bytes, INT64_MAX);
  TZipReader measure;
  measure.ReadFromStream(counting);
  const int64_t loadBytes = counting.Moved();
  ASSERT_GT(loadBytes, 0);

  // The load fails at the start, after 3 bytes, halfway and one byte short of the end. Each must
  // give the reader's own message and leave it empty.
  for (const int64_t failAfter : {int64_t(0), int64_t(3), loadBytes / 2, loadBytes - 1}) {
    SCOPED_TRACE(failAfter);
    AwkwardStream stream(bytes, 31, failAfter);
    TZipReader reader;
    EXPECT_EQ(MessageOf<EZipError>([&] { reader.ReadFromStream(stream); }),
              "Error reading zip file.");
    EXPECT_EQ(reader.Count(), 0);
  }
  // Loaded whole, then failing inside the third entry's data.
  AwkwardStream stream(bytes, 4096, loadBytes + 100);
  TZipReader reader;
  reader.ReadFromStream(stream);
  MemoryStream content;
  EXPECT_EQ(MessageOf<EStreamError>([&] { reader.ExtractFileToStream(content, 2); }),
            kDeviceFailure);
  // A failed extraction keeps the entries that were already loaded.
  EXPECT_EQ(reader.Count(), 3);
}

TEST(AwkwardStreams, ExtractionIntoATargetThatTakesLittleOrFails) {
  const std::string bytes = Archives()[0].second;
  const std::string content = testing::TextLines(200000, 3);
  MemoryStream archive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader reader;
  reader.ReadFromStream(archive);
  for (const int64_t piece : kPieces) {
    AwkwardStream target("", piece);
    reader.ExtractFileToStream(target, 2);
    // EXPECT_TRUE on == keeps gtest from printing two 200000-byte strings when they differ.
    EXPECT_TRUE(target.Bytes() == content) << "pieces of " << piece;
  }
  // The target fails on its first write, partway through, and one byte before the content ends.
  for (const int64_t failAfter : {int64_t(0), int64_t(1000), int64_t(content.size() - 1)}) {
    AwkwardStream target("", 4096, failAfter);
    EXPECT_EQ(MessageOf<EStreamError>([&] { reader.ExtractFileToStream(target, 2); }),
              kDeviceFailure)
        << failAfter;
  }
}

TEST(AwkwardStreams, AppendsFromASourceThatGivesLittleOrFails) {
  testing::TempDir dir;
  const std::string archive = dir / "edit.zip";
  const std::string content = testing::TextLines(100000, 5);
  CraftedArchive start;
  start.Entries.push_back({.Name = "a.txt", .Content = "alpha"});
  testing::WriteFile(archive, start.Build());
  TZipReader reader;
  reader.ReadFromFile(Text(archive));
  std::vector<testing::ExpectedEntry> expected = {{"a.txt", "alpha"}};
  // Each append rewrites edit.zip on disk. The tools' check then covers the start entry and the
  // three appended entries in order.
  for (const int64_t piece : kPieces) {
    AwkwardStream source(content, piece);
    const std::string name = "piece" + std::to_string(piece) + ".txt";
    reader.AddToFileFromStream(source, Text(name), false, u"", u"");
    expected.push_back({name, content});
  }
  testing::ExpectToolsAccept(archive, expected);

  const std::string before = testing::ReadFile(archive);
  // Both paths are tried, with the source failing at 50000 of its 100000 bytes. An empty name
  // selects the in-memory path, as the trace label shows.
  for (const bool scratch : {false, true}) {
    SCOPED_TRACE(scratch ? "through a scratch file" : "in memory");
    reader.SetTempFileName(scratch ? Text(dir / "scratch") : u"");
    AwkwardStream source(content, 4096, 50000);
    EXPECT_EQ(MessageOf<EStreamError>(
                  [&] { reader.AddToFileFromStream(source, u"failed.txt", false, u"", u""); }),
              kDeviceFailure);
    // After the failed append the archive is unchanged byte for byte, it still lists a.txt and the
    // three pieces, and the folder holds only edit.zip, so no scratch file is left.
    EXPECT_EQ(testing::ReadFile(archive), before);
    EXPECT_EQ(reader.Count(), 4);
    EXPECT_EQ(testing::ListNames(dir.Path()), std::vector<std::string>{"edit.zip"});
  }
}

}  // namespace
}  // namespace vorlanth
