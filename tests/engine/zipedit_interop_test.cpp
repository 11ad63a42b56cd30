// Editing archives that other tools wrote: every edit keeps the other entries' bytes and gives
// an archive that unzip, 7-Zip and Python's zipfile accept.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/zipwriter.h"
#include "platform/text.h"
#include "tests/common/testing.h"
#include "tests/engine/archive_layout.h"

namespace vorlanth {
namespace {

using testing::ArchiveLayout;
using testing::ExpectedEntry;
using testing::ReadFile;
using testing::ReadLayout;

std::string Quote(const std::string& text) {
  return testing::ShellQuote(text);
}

std::vector<ExpectedEntry> EntriesOf(const ArchiveLayout& layout) {
  std::vector<ExpectedEntry> entries;
  for (const testing::LayoutEntry& entry : layout.Entries)
    entries.push_back({entry.Name, entry.Content});
  return entries;
}

// The entry's local header (name and extra field included) and its stored data, as written.
std::string Kept(const testing::LayoutEntry& entry) {
  return entry.LocalName + "|" + std::to_string(entry.LocalExtraLength) + "|" +
         std::to_string(entry.LocalFlags) + "|" + entry.CompressedData;
}

TEST(ZipEditInterop, EditsArchivesOfOtherTools) {
  testing::TempDir dir;
  const std::string source = dir / "src";
  testing::WriteFile(source + "/text.txt", testing::TextLines(120000, 1));
  testing::WriteFile(source + "/bin.dat", testing::PseudoRandomBytes(50000, 2));
  testing::WriteFile(source + "/empty.txt", "");
  testing::WriteFile(source + "/sub/f.txt", "deep\n");
  const std::string fixtures = Quote(testing::SourcePath("tests/engine/zipfixtures.py"));
  struct Case {
    const char* Tool;
    std::string Command;  // run in the source folder; writes the archive "$A"
  };
  const Case cases[] = {
      {"Info-ZIP", "zip -q -r \"$A\" ."},
      {"Info-ZIP with data descriptors", "zip -q -r -fd \"$A\" ."},
      // Sizes unknown in advance: ZIP64 local extra fields and 8-byte descriptor sizes.
      {"Info-ZIP from a pipe", "cat text.txt | zip -q - - > \"$A\" && zip -q \"$A\" bin.dat"},
      {"Python's zipfile", "python3 " + fixtures + " deflated . \"$A\""},
      {"Python's zipfile, unseekable", "python3 " + fixtures + " unseekable . \"$A\""},
      // ZIP64 extra fields in every header and a ZIP64 end record, for values that fit.
      {"Python's zipfile, ZIP64", "python3 " + fixtures + " zip64 . \"$A\""},
      {"7-Zip", "7zz a -tzip -bd -bso0 \"$A\" ."},
      {"bsdtar", "bsdtar --format zip -cf \"$A\" ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tool);
    const std::string archive = dir / "edited.zip";
    std::filesystem::remove(archive);
    const testing::CommandResult made =
        testing::RunCommand("cd " + Quote(source) + " && A=" + Quote(archive) + " && " + c.Command);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const ArchiveLayout original = ReadLayout(ReadFile(archive));
    ASSERT_GE(original.Entries.size(), 2u);

    TZipReader reader;
    reader.ReadFromFile(Text(archive));
    reader.DeleteFromFile(0);
    ArchiveLayout edited = ReadLayout(ReadFile(archive));
    std::vector<ExpectedEntry> expected = EntriesOf(original);
    expected.erase(expected.begin());
    ASSERT_EQ(edited.Entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(Kept(edited.Entries[i]), Kept(original.Entries[i + 1])) << expected[i].Name;
    testing::ExpectToolsAccept(archive, expected);

    const std::string before = ReadFile(archive);
    const ArchiveLayout kept = ReadLayout(before);
    MemoryStream added(std::vector<uint8_t>{'n', 'e', 'w'});
    reader.AddToFileFromStream(added, u"added.txt", false, u"", u"");
    const std::string after = ReadFile(archive);
    EXPECT_EQ(after.substr(0, kept.CentralOffset), before.substr(0, kept.CentralOffset));
    expected.push_back({"added.txt", "new"});
    testing::ExpectToolsAccept(archive, expected);
    EXPECT_EQ(reader.Count(), int32_t(expected.size()));
  }
}

}  // namespace
}  // namespace vorlanth
