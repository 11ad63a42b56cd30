// ZIP64 archives written by other tools, read entry by entry and compared with what Python's
// zipfile extracts from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/zipwriter.h"
#include "platform/text.h"
#include "tests/common/testing.h"
#include "tests/engine/readerlisting.h"

namespace vorlanth {
namespace {

namespace fs = std::filesystem;

void RunTool(const std::string& commandLine) {
  testing::CommandResult result = testing::RunCommand(commandLine);
  ASSERT_EQ(result.ExitCode, 0) << commandLine << "\n" << result.Output;
}

std::string Quote(const std::string& text) {
  return testing::ShellQuote(text);
}

// Every entry's name, and the size and CRC-32 of the bytes we extract from it, against Python's
// zipfile, which checks its own extraction of each entry against the same CRC-32.
void ExpectReadsAsPython(const std::string& archive) {
  SCOPED_TRACE(archive);
  EXPECT_EQ(testing::ReaderListing(archive), testing::PythonListing(archive));
}

class ZipReaderZip64Interop : public ::testing::Test {
 protected:
  std::string Fixture(const std::string& kind, const std::string& source) {
    const std::string archive = FDir / (kind + ".zip");
    RunTool("python3 " + Quote(testing::SourcePath("tests/engine/zipfixtures.py")) + " " + kind +
            " " + Quote(source) + " " + Quote(archive));
    return archive;
  }

  testing::TempDir FDir;
};

TEST_F(ZipReaderZip64Interop, ReadsInfoZipFromAPipeIntoAFile) {
  // Reading standard input, Info-ZIP cannot know the size: the local header has all-ones sizes
  // and a ZIP64 extra field, and a ZIP64 end record follows the central directory.
  const std::string text = testing::TextLines(300000, 4);
  const std::string binary = testing::PseudoRandomBytes(70000, 5);
  for (const std::string& content : {text, binary, std::string()}) {
    testing::WriteFile(FDir / "in", content);
    const std::string archive = FDir / "pipe.zip";
    fs::remove(archive);
    RunTool("cat " + Quote(FDir / "in") + " | zip -q " + Quote(archive) + " -");
    ExpectReadsAsPython(archive);
    TZipReader reader;
    reader.ReadFromFile(Text(archive));
    ASSERT_EQ(reader.Count(), 1);
    MemoryStream out;
    reader.ExtractFileToStream(out, 0);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), content);
  }
}

TEST_F(ZipReaderZip64Interop, ReadsPythonsForcedZip64) {
  testing::WriteFile(FDir / "src/a.txt", testing::TextLines(100000, 6));
  testing::WriteFile(FDir / "src/sub/b.bin", testing::PseudoRandomBytes(5000, 7));
  testing::WriteFile(FDir / "src/empty", "");
  ExpectReadsAsPython(Fixture("zip64", FDir / "src"));
}

TEST_F(ZipReaderZip64Interop, ReadsPythonsArchiveOfAFileOver4GiB) {
  // A stored entry of 4 GiB and more, then a small one whose local header lies beyond 4 GiB:
  // both sizes and an offset in ZIP64 extra fields, and a ZIP64 end record. Zeros in a sparse
  // file, written to a sparse archive, keep it cheap.
  const uint64_t bigSize = (4ull << 30) + 1000;
  testing::WriteSparseFile(FDir / "src/big.bin", bigSize);
  testing::WriteFile(FDir / "src/z.txt", "after the big one\n");
  const std::string archive = Fixture("sparse-stored", FDir / "src");
  ExpectReadsAsPython(archive);

  TZipReader reader;
  reader.ReadFromFile(Text(archive));
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.FileProperties(0).CompressedSize, bigSize);
  EXPECT_EQ(reader.FileProperties(0).UncompressedSize, bigSize);
  EXPECT_GT(reader.FileProperties(1).Offset, bigSize);
  reader.SetPathRoot(Text(FDir / "out"));
  EXPECT_EQ(reader.ExtractFileToDisk(u"", 1), u"z.txt");
  EXPECT_EQ(testing::ReadFile(FDir / "out/z.txt"), "after the big one\n");
}

TEST_F(ZipReaderZip64Interop, ReadsSevenZipWithMoreThan65535Entries) {
  // The end record's counts hold all ones; the ZIP64 end record has the real count.
  constexpr int kEntries = 70000;
  fs::create_directories(FDir / "src");
  for (int i = 0; i < kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    std::ofstream(FDir / "src/" + name) << "entry " << i << "\n";
  }
  const std::string archive = FDir / "many.zip";
  RunTool("cd " + Quote(FDir / "src") + " && 7zz a -tzip -bd -bso0 " + Quote(archive) + " .");
  ExpectReadsAsPython(archive);
  TZipReader reader;
  reader.ReadFromFile(Text(archive));
  EXPECT_EQ(reader.Count(), kEntries);
}

}  // namespace
}  // namespace vorlanth
