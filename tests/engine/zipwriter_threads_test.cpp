// Builds on several threads: the same bytes as one thread, entries in order, large entries
// compressed in chunks that every tool reads as one stream.
#include <gtest/gtest.h>

#include "engine/chunkcompressor.h"
#include "engine/zipwriter.h"
#include "platform/errors.h"
#include "tests/common/testing.h"
#include "tests/engine/archive_layout.h"

namespace vorlanth {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Test sizes sit at this chunk size, one byte past it and two chunks plus a remainder past it, so
// each chunk boundary case is covered.
constexpr size_t kChunk = ChunkCompressor::kChunkSize;

// This build runs before any SetThreads call and is kept as the reference bytes. Every later
// thread count must reproduce it exactly, both to a file and to a memory stream.
TEST(ZipWriterThreads, EveryNumberOfThreadsWritesTheSameArchive) {
  TempDir dir;
  // Sizes around the chunk size, small files between them, and incompressible data.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"small.txt", testing::TextLines(3000, 1)},
      {"one-chunk.txt", testing::TextLines(kChunk, 2)},
      {"one-more.txt", testing::TextLines(kChunk + 1, 3)},
      {"tiny", "t"},
      {"three-chunks.txt", testing::TextLines(2 * kChunk + 12345, 4)},
      {"random.bin", testing::PseudoRandomBytes(kChunk + 1000, 5)},
  };
  TZipWriter writer;
  std::vector<testing::ExpectedEntry> expected;
  for (const auto& [name, content] : files) {
    WriteFile(dir / name, content);
    // The order of FileList is the order of the archive. The index-by-index check below relies on
    // that.
    writer.FileList().push_back(Text(dir / name));
    expected.push_back({name, content});
  }
  writer.WriteZIPFile(Text(dir / "one.zip"));
  testing::ExpectToolsAccept(dir / "one.zip", expected);
  const std::string one = ReadFile(dir / "one.zip");
  const testing::ArchiveLayout layout = testing::ReadLayout(one);
  ASSERT_EQ(layout.Entries.size(), files.size());
  // Each entry's content is compared against the file at the same list position. This proves the
  // entries came back whole and in list order.
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(layout.Entries[i].Content, files[i].second) << files[i].first;

  // The same writer is reused, so the file list stays and only the thread count changes. many.zip
  // is overwritten on each pass.
  for (unsigned threads : {2u, 3u}) {
    writer.SetThreads(threads);
    writer.WriteZIPFile(Text(dir / "many.zip"));
    // Comparing with == inside EXPECT_TRUE means a mismatch reports only the thread count, not the
    // bytes of both archives.
    EXPECT_TRUE(ReadFile(dir / "many.zip") == one) << threads << " threads";
    MemoryStream inMemory;
    writer.ZipStream(inMemory);
    EXPECT_TRUE(std::string(inMemory.Bytes().begin(), inMemory.Bytes().end()) == one)
        << threads << " threads, in memory";
  }
}

// Two sources are missing, and the error must name missing1, the first in list order, not
// missing2.
TEST(ZipWriterThreads, TheFirstFailingSourceInListOrderEndsTheBuild) {
  TempDir dir;
  WriteFile(dir / "a", testing::TextLines(kChunk + 5, 6));
  // The earlier archive lets the test check that a failed build leaves the target file as it was.
  WriteFile(dir / "out.zip", "earlier archive");
  TZipWriter writer;
  writer.SetThreads(2);
  writer.FileList() = {Text(dir / "a"), Text(dir / "a"), Text(dir / "missing1"), Text(dir / "a"),
                       Text(dir / "missing2")};
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "out.zip")); }),
            "Error reading source file: " + (dir / "missing1"));
  EXPECT_EQ(ReadFile(dir / "out.zip"), "earlier archive");
  // Only a and out.zip remain, so no partial archive was left under another name.
  EXPECT_EQ(testing::ListNames(dir.Path()), (std::vector<std::string>{"a", "out.zip"}));
}

}  // namespace
}  // namespace vorlanth
