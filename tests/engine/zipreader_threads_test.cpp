// Extraction on several threads: what one thread writes, in the same order of outcomes.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/zipwriter.h"
#include "platform/errors.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::CraftedArchive;
using testing::CraftedEntry;

// Every path under a folder with the content of each file; folders end in "/".
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  if (!std::filesystem::exists(folder)) return tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string path = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      tree[path + "/"] = "";
    } else {
      tree[path] = testing::ReadFile(entry.path().string());
    }
  }
  return tree;
}

// Extracts every entry with `threads` threads; the tree and the failure's message, if any.
std::pair<std::map<std::string, std::string>, std::string> ExtractAll(const std::string& archive,
                                                                      const std::string& out,
                                                                      unsigned threads) {
  TZipReader reader;
  reader.ReadFromFile(Text(archive));
  reader.SetPathRoot(Text(out));
  reader.SetThreads(threads);
  std::string message = testing::MessageOf<EZipError>([&] { reader.ExtractAllToDisk(); });
  return {Tree(out), message};
}

TEST(ZipReaderThreads, ManyThreadsWriteWhatOneWrites) {
  testing::TempDir dir;
  CraftedArchive archive;
  for (int i = 0; i < 60; ++i) {
    archive.Entries.push_back({.Name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i),
                               .Content = testing::TextLines(size_t(i) * 900, uint32_t(i)),
                               .Method = uint16_t(i % 5 == 0 ? 0 : 8)});
  }
  // The same name twice: the later content stays. A folder entry, and a name under it.
  archive.Entries.push_back({.Name = "twice.txt", .Content = "first"});
  archive.Entries.push_back({.Name = "empty/", .Content = "", .Method = 0});
  archive.Entries.push_back({.Name = "twice.txt", .Content = "second"});
  archive.Entries.push_back({.Name = "empty/inside", .Content = "inside"});
  archive.Entries.push_back(
      {.Name = "large.bin", .Content = testing::PseudoRandomBytes(3 << 20, 9)});
  testing::WriteFile(dir / "a.zip", archive.Build());
  const auto one = ExtractAll(dir / "a.zip", dir / "one", 1);
  EXPECT_EQ(one.second, "(no exception)");
  EXPECT_EQ(one.first.at("twice.txt"), "second");
  EXPECT_EQ(one.first.at("empty/inside"), "inside");
  EXPECT_EQ(one.first.size(), 60 + 7 + 4u);
  for (unsigned threads : {2u, 4u})
    EXPECT_EQ(ExtractAll(dir / "a.zip", dir / ("many" + std::to_string(threads)), threads), one)
        << threads << " threads";
}

TEST(ZipReaderThreads, TheFirstFailureInListOrderIsTheOneReported) {
  testing::TempDir dir;
  CraftedArchive archive;
  for (int i = 0; i < 20; ++i)
    archive.Entries.push_back({.Name = "f" + std::to_string(i), .Content = "content"});
  // A file, then a name that needs a folder of the same name; later a damaged entry.
  archive.Entries.push_back({.Name = "f3/inner", .Content = "inner"});
  archive.Entries.push_back({.Name = "bad", .Content = "bad", .Crc = 1});
  testing::WriteFile(dir / "a.zip", archive.Build());
  for (unsigned threads : {1u, 3u}) {
    const std::string out = dir / ("out" + std::to_string(threads));
    const auto [tree, message] = ExtractAll(dir / "a.zip", out, threads);
    EXPECT_TRUE(message.starts_with("Error creating directory - ") &&
                message.ends_with("out" + std::to_string(threads) + "\\f3\\inner"))
        << message;
    // Everything before the failing entry is written.
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(tree.at("f" + std::to_string(i)), "content") << threads;
    EXPECT_FALSE(tree.contains("bad")) << threads;
  }
  archive.Entries.erase(archive.Entries.begin() + 20);
  testing::WriteFile(dir / "b.zip", archive.Build());
  for (unsigned threads : {1u, 3u}) {
    const auto [tree, message] =
        ExtractAll(dir / "b.zip", dir / ("b" + std::to_string(threads)), threads);
    EXPECT_EQ(message, "CRC error - bad") << threads;
    EXPECT_EQ(tree.size(), 20u) << threads;
  }
}

}  // namespace
}  // namespace vorlanth
