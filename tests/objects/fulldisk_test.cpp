// A disk that fills up (files limited to 64 KiB) during SaveZip, extraction and every edit, and a
// source removed while an archive is built: the message, the old files whole, nothing left over.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/zipwriter.h"
#include "objects/makezip.h"
#include "objects/openzip.h"
#include "tests/common/testing.h"
#include "tests/common/webservers.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::ReadFile;
using testing::WriteFile;

constexpr uint64_t kRoom = 64 << 10;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class FullDisk : public testing::WithWebServers<FullDisk> {
 public:
  static void WriteServedFiles(const testing::TempDir& folder) {
    testing::WriteFile(folder / "files/report.pdf", "%PDF report");
  }

 protected:
  // Everything in the test folder, as name and content, to show that nothing changed.
  std::vector<std::pair<std::string, std::string>> Snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir.Path())) {
      const std::string path = entry.path().string();
      files.emplace_back(path, entry.is_regular_file() ? ReadFile(path) : "(folder)");
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // An archive larger than the room: a stored incompressible entry between two small ones.
  void WriteArchive() {
    testing::CraftedArchive archive;
    archive.Entries.push_back({.Name = "a.txt", .Content = "alpha"});
    archive.Entries.push_back({.Name = "big.bin", .Content = FBig, .Method = 0});
    archive.Entries.push_back({.Name = "b.txt", .Content = "bravo"});
    WriteFile(FArchive, archive.Build());
  }

  testing::TempDir FDir;
  std::string FArchive = FDir / "edit.zip";
  std::string FBig = testing::PseudoRandomBytes(3 * kRoom, 8);
};

TEST_F(FullDisk, SaveZipFailsAndLeavesTheEarlierArchive) {
  WriteFile(FDir / "big.bin", FBig);
  WriteFile(FDir / "out.zip", "an earlier archive");
  const auto before = Snapshot();
  const std::string message = testing::MessageWhenFilesStopAt(kRoom, [&] {
    TMakeZip zip;
    zip.ZipAdd(Text(FDir / "big.bin"));
    zip.SaveZip(Text(FDir / "out.zip"));
  });
  EXPECT_EQ(message, "Error creating file " + FDir / "out.zip");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(FullDisk, ExtractionFailsAndLeavesTheEarlierFile) {
  WriteArchive();
  WriteFile(FDir / "out/big.bin", "an earlier file");
  const auto before = Snapshot();
  for (const bool scratch : {false, true}) {
    SCOPED_TRACE(scratch ? "through a scratch file" : "straight");
    const std::string message = testing::MessageWhenFilesStopAt(kRoom, [&] {
      TOpenZip zip;
      zip.ReadZipFromFile(Text(FArchive));
      zip.SetPathRoot(Text(FDir / "out"));
      if (scratch) zip.SetTempFileName(Text(FDir / "scratch.tmp"));
      zip.ExtractFileToDisk(u"", 1);
    });
    EXPECT_EQ(message, "Error creating file.");
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(FullDisk, EveryEditFailsAndLeavesTheArchiveWhole) {
  WriteArchive();
  WriteFile(FDir / "small.txt", "small");
  WriteFile(FDir / "tree/one.txt", "one");
  const auto before = Snapshot();
  const std::string url = Servers->Base("http") + "/files/report.pdf";
  const std::pair<const char*, std::function<void(TOpenZip&)>> edits[] = {
      {"delete", [](TOpenZip& zip) { zip.DeleteFromFile(0); }},
      {"from disk",
       [&](TOpenZip& zip) { zip.AddToFileFromDisk(Text(FDir / "small.txt"), false, u"", u""); }},
      {"from bytes", [](TOpenZip& zip) { zip.AddToFileFromVariant(Bytes("x"), u"x.txt", false); }},
      {"from a URL", [&](TOpenZip& zip) { zip.AddToFileFromURL(Text(url), false, u""); }},
      {"from a folder",
       [&](TOpenZip& zip) { zip.AddToFileFromDir(Text(FDir / "tree"), false, u""); }},
  };
  for (const auto& [label, edit] : edits) {
    SCOPED_TRACE(label);
    const std::string message = testing::MessageWhenFilesStopAt(kRoom, [&] {
      TOpenZip zip;
      zip.ReadZipFromFile(Text(FArchive));
      try {
        edit(zip);
      } catch (...) {
        // The object still holds the archive it read.
        if (zip.Count() != 3 || zip.FileName(1) != u"big.bin")
          throw std::runtime_error("the object lost the archive");
        throw;
      }
    });
    EXPECT_TRUE(message.starts_with("Cannot write file \"" + FArchive + ".") &&
                message.ends_with("File too large"))
        << message;
    EXPECT_EQ(Snapshot(), before);
  }
}

// A source that goes away before the build reaches it fails the build with its name; one that
// goes away after it was read is archived as it was read.
TEST_F(FullDisk, ASourceRemovedWhileTheArchiveIsBuilt) {
  for (const std::string name : {"a.txt", "b.txt", "c.txt"})
    WriteFile(FDir / ("src/" + name), "content of " + name);
  WriteFile(FDir / "out.zip", "an earlier archive");
  for (const bool scratch : {false, true}) {
    SCOPED_TRACE(scratch ? "through a scratch file" : "in memory");
    TZipWriter writer;
    if (scratch) writer.SetTempFileName(Text(FDir / "scratch.tmp"));
    for (const std::string name : {"a.txt", "b.txt", "c.txt"})
      writer.FileList().push_back(Text(FDir / ("src/" + name)));
    writer.OnEntry = [&](size_t index, size_t, const ZipString&) {
      if (index == 1) std::filesystem::remove(FDir / "src/c.txt");
    };
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(FDir / "out.zip")); }),
              "Error reading source file: " + FDir / "src/c.txt");
    EXPECT_EQ(ReadFile(FDir / "out.zip"), "an earlier archive");
    EXPECT_EQ(testing::ListNames(FDir.Path()), (std::vector<std::string>{"out.zip", "src"}));
    WriteFile(FDir / "src/c.txt", "content of c.txt");

    // Removed after it was read: its entry stands, with the attributes of a file.
    writer.OnEntry = [&](size_t index, size_t, const ZipString&) {
      if (index == 1) std::filesystem::remove(FDir / "src/a.txt");
    };
    writer.WriteZIPFile(Text(FDir / "out.zip"));
    testing::ExpectToolsAccept(FDir / "out.zip", {{"a.txt", "content of a.txt"},
                                                  {"b.txt", "content of b.txt"},
                                                  {"c.txt", "content of c.txt"}});
    WriteFile(FDir / "src/a.txt", "content of a.txt");
    WriteFile(FDir / "out.zip", "an earlier archive");
  }
}

}  // namespace
}  // namespace vorlanth
