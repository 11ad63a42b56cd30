// Reading split sets written by Info-ZIP's zip (-s), at boundaries placed on purpose, and the
// clear refusal of a header that straddles two volumes.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/zipwriter.h"
#include "tests/common/testing.h"

namespace vorlanth {
namespace {

namespace fs = std::filesystem;
using testing::MessageOf;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

constexpr size_t kSplit = 65536;  // zip -s 64k

struct Source {
  std::string Name;
  std::string Content;
};

class InfoZipSplitSets : public ::testing::Test {
 protected:
  // Zips the sources with `options` into a set of 64 KiB volumes; its files in volume order.
  std::vector<std::string> Zip(const std::vector<Source>& sources, const std::string& options) {
    fs::remove_all(FDir / "src");
    fs::remove_all(FDir / "set");
    fs::create_directories(FDir / "set");
    std::string names;
    for (const Source& source : sources) {
      WriteFile(FDir / ("src/" + source.Name), source.Content);
      names += " " + ShellQuote(source.Name);
    }
    const testing::CommandResult zipped =
        testing::RunCommand("cd " + ShellQuote(FDir / "src") + " && zip -q " + options +
                            " -s 64k " + ShellQuote(FDir / "set/set.zip") + names);
    EXPECT_EQ(zipped.ExitCode, 0) << zipped.Output;
    std::vector<std::string> volumes;
    for (const std::string& name : testing::ListNames(FDir / "set"))
      if (name != "set.zip") volumes.push_back(FDir / ("set/" + name));
    volumes.push_back(FDir / "set/set.zip");
    return volumes;
  }

  void Load(const std::vector<std::string>& volumes) {
    FReader.ClearSpannedFiles();
    for (const std::string& volume : volumes)
      FReader.AddSpannedFile(Text(volume));
    FReader.ReadSpannedZip();
  }

  void ExpectReadsWhole(const std::vector<std::string>& volumes, const std::vector<Source>& sources,
                        const std::string& context) {
    ASSERT_NO_THROW(Load(volumes)) << context;
    ASSERT_EQ(FReader.Count(), int32_t(sources.size())) << context;
    const std::string out = FDir / "out";
    fs::remove_all(out);
    FReader.SetPathRoot(Text(out));
    FReader.ExtractAllSpannedToDisk();
    for (size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(ToUtf8(FReader.FileProperties(int32_t(i)).FileName), sources[i].Name) << context;
      EXPECT_EQ(ReadFile(out + "/" + sources[i].Name), sources[i].Content)
          << context << " " << sources[i].Name;
    }
  }

  TempDir FDir;
  TZipReader FReader;
};

TEST_F(InfoZipSplitSets, DeflatedAndStoredTreesLoadAndExtract) {
  std::vector<Source> sources;
  for (int i = 0; i < 6; ++i) {
    sources.push_back(
        {"text" + std::to_string(i) + ".txt", testing::TextLines(30000 + 9000 * i, uint32_t(i))});
    sources.push_back({"data" + std::to_string(i) + ".bin",
                       testing::PseudoRandomBytes(20000 + 11000 * i, uint32_t(40 + i))});
  }
  // With the extended-timestamp and Unix extra fields, whose lengths differ between the local
  // and the central headers; deflated and stored.
  for (const char* options : {"", "-0"}) {
    const std::vector<std::string> volumes = Zip(sources, options);
    EXPECT_GE(volumes.size(), 4u) << options;
    ExpectReadsWhole(volumes, sources, std::string("zip -s 64k ") + options);
  }
}

// Stored entries without extra fields (-0 -X), so that every position is known: the first
// volume holds the 4-byte split signature, then a.bin's 35-byte header and its data.
TEST_F(InfoZipSplitSets, BoundariesAtHeadersAndDataEnds) {
  const std::string b = testing::PseudoRandomBytes(kSplit, 2);  // crosses a boundary stored
  const std::string c = testing::PseudoRandomBytes(10, 3);
  struct Case {
    const char* Name;
    size_t ASize;
    bool OnlyA;
    size_t FirstVolumeSize;
    std::string SecondBegins;  // empty: entry data
  };
  const std::string local("PK\3\4", 4), central("PK\1\2", 4), end("PK\5\6", 4);
  const Case cases[] = {
      {"b.bin's header ends the first volume", kSplit - 4 - 35 - 35, false, kSplit, ""},
      {"a.bin's data ends the first volume", kSplit - 4 - 35, false, kSplit, local},
      {"b.bin's header does not fit: the first volume ends short", kSplit - 4 - 35 - 2, false,
       kSplit - 2, local},
      {"the central directory begins the second volume", kSplit - 4 - 35 - 47, true, kSplit - 47,
       central},
      {"the end record alone begins the second volume", kSplit - 4 - 35 - 51 - 10, true,
       kSplit - 10, end},
  };
  for (const Case& test : cases) {
    std::vector<Source> sources = {{"a.bin", testing::PseudoRandomBytes(test.ASize, 1)}};
    if (!test.OnlyA) {
      sources.push_back({"b.bin", b});
      sources.push_back({"c.bin", c});
    }
    const std::vector<std::string> volumes = Zip(sources, "-0 -X");
    ASSERT_GE(volumes.size(), 2u) << test.Name;
    EXPECT_EQ(ReadFile(volumes[0]).size(), test.FirstVolumeSize) << test.Name;
    const std::string head = ReadFile(volumes[1]).substr(0, 4);
    if (test.SecondBegins.empty()) {
      for (const std::string& signature : {local, central, end})
        EXPECT_NE(head, signature) << test.Name;
    } else {
      EXPECT_EQ(head, test.SecondBegins) << test.Name;
    }
    ExpectReadsWhole(volumes, sources, test.Name);
  }
}

TEST_F(InfoZipSplitSets, AHeaderAcrossTwoVolumesIsRefused) {
  // zip keeps every header whole, ending a volume short instead; moving the first bytes of the
  // next volume to the end of the short one makes the header straddle the two.
  struct Case {
    const char* Name;
    size_t ASize;
    bool OnlyA;
    size_t Moved;
  };
  const Case cases[] = {
      {"a local header's signature", kSplit - 4 - 35 - 2, false, 2},
      {"a local header's fixed part", kSplit - 4 - 35 - 2, false, 20},
      {"a local header's name", kSplit - 4 - 35 - 2, false, 32},
      {"a central header", kSplit - 4 - 35 - 47, true, 40},
      {"the end record's signature", kSplit - 4 - 35 - 51 - 10, true, 3},
  };
  for (const Case& test : cases) {
    std::vector<Source> sources = {{"a.bin", testing::PseudoRandomBytes(test.ASize, 1)}};
    if (!test.OnlyA) sources.push_back({"b.bin", testing::PseudoRandomBytes(kSplit, 2)});
    const std::vector<std::string> volumes = Zip(sources, "-0 -X");
    ASSERT_GE(volumes.size(), 2u) << test.Name;
    const std::string first = ReadFile(volumes[0]);
    const std::string second = ReadFile(volumes[1]);
    ASSERT_LT(first.size(), kSplit) << test.Name;
    WriteFile(volumes[0], first + second.substr(0, test.Moved));
    WriteFile(volumes[1], second.substr(test.Moved));
    EXPECT_EQ(MessageOf<EZipError>([&] { Load(volumes); }),
              "Error reading zip file - a header is split across two volumes.")
        << test.Name;
    EXPECT_EQ(FReader.Count(), 0) << test.Name;
  }
}

}  // namespace
}  // namespace vorlanth
