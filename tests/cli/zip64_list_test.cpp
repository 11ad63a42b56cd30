// vorlanth list of ZIP64 entries: sizes and offsets beyond 4 GiB shown in full.
#include <gtest/gtest.h>

#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

TEST(Zip64ListCommand, ShowsSizesOf4GiBAndMoreInFull) {
  testing::CraftedArchive archive;
  // Listing reads no data: the central header may claim any uncompressed size.
  archive.Entries.push_back({.Name = "huge.bin",
                             .Content = "small",
                             .CentralExtra = testing::Zip64Block({5ull << 30}),
                             .UncompressedSize = 0xFFFFFFFF,
                             .ModTime = 0,
                             .ModDate = 0x21});
  testing::TempDir dir;
  testing::WriteFile(dir / "z64.zip", testing::WithZip64EndRecord(archive.Build()));
  const testing::CommandResult result = testing::RunCommand(
      testing::ShellQuote(testing::CliPath()) + " list " + testing::ShellQuote(dir / "z64.zip"));
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(result.Output, "0\thuge.bin\t" + std::to_string(testing::Deflate("small").size()) +
                               "\t5368709120\t1980-01-01 00:00:00\n");
}

}  // namespace
}  // namespace vorlanth
