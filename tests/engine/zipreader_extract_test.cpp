// Extraction: targets under the root, content checks, scratch files, refused names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "engine/zipwriter.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::CraftedArchive;
using testing::CraftedEntry;

// Exercises TZipReader extraction end to end: each test builds an archive with CraftedArchive,
// loads it through the fixture's Load or straight from a MemoryStream, then calls
// ExtractFileToDisk, ExtractFileToStream or ExtractAllToDisk and checks the bytes, the tree under
// the root and the EZipError message. Load must run before any extraction, because it also sets
// the root to FOut, and several tests then change the root or the scratch file name. The tests
// cover how the root and a name are joined, refused stored names, content that fails its CRC or
// size check, and the scratch file and its removal. Content turns a stream's whole buffer into a
// string so it can be compared with expected text.
std::string Content(const MemoryStream& stream) {
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Every path under a folder, relative to it, sorted; folders end in "/".
std::vector<std::string> Tree(const std::string& folder) {
  // Paths are made relative to the folder and sorted, so two extractions can be compared whatever
  // order the iterator visits them in.
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string path = std::filesystem::relative(entry.path(), folder).string();
    paths.push_back(entry.is_directory() ? path + "/" : path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Runs the test body in another working directory, for names without an absolute root.
class InDirectory {
 public:
  // The old working directory is saved before the change, so the destructor can restore it even
  // when an assertion ends the test early.
  explicit InDirectory(const std::string& path) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InDirectory() { std::filesystem::current_path(FOld); }

 private:
  std::filesystem::path FOld;
};

class ZipReaderExtract : public ::testing::Test {
 protected:
  // Writes the archive, loads it and roots extraction at <dir>/out.
  void Load(const CraftedArchive& archive) {
    // The archive is written to disk first, because ReadFromFile loads from the file and not from
    // the built bytes.
    testing::WriteFile(FArchive, archive.Build());
    FReader.ReadFromFile(Text(FArchive));
    // Extraction is rooted at FOut, which is never created here; the reader makes it on the first
    // write.
    FReader.SetPathRoot(Text(FOut));
  }

  testing::TempDir FDir;
  // Both paths are built from FDir, so they depend on FDir being declared and initialised before
  // them.
  std::string FArchive = FDir / "test.zip";
  std::string FOut = FDir / "out";
  TZipReader FReader;
};

const std::string kText = testing::TextLines(100000, 5);
const std::string kBinary = testing::PseudoRandomBytes(70000, 6);

TEST_F(ZipReaderExtract, WritesStoredDeflatedEmptyAndFolderEntries) {
  struct Case {
    CraftedEntry Entry;
    std::u16string Returned;
    bool Folder;
  };
  // Returned is the name the reader reports after the join, with '/' turned into '\'. Folders are
  // marked by a trailing slash, and an entry with an empty Data has no compressed bytes at all.
  const std::vector<Case> cases = {
      {{.Name = "text.txt", .Content = kText}, u"text.txt", false},
      {{.Name = "bin/stored.dat", .Content = kBinary, .Method = 0}, u"bin\\stored.dat", false},
      {{.Name = "bin/deflated.dat", .Content = kBinary}, u"bin\\deflated.dat", false},
      {{.Name = "empty-stored", .Content = "", .Method = 0}, u"empty-stored", false},
      {{.Name = "empty-deflated", .Content = ""}, u"empty-deflated", false},
      {{.Name = "empty-no-data", .Content = "", .Data = ""}, u"empty-no-data", false},
      {{.Name = "folder/", .Content = "", .Method = 0}, u"folder\\", true},
      {{.Name = "deep/er/folder/", .Content = ""}, u"deep\\er\\folder\\", true},
  };
  CraftedArchive archive;
  for (const Case& c : cases)
    archive.Entries.push_back(c.Entry);
  Load(archive);
  for (int i = 0; i < int(cases.size()); ++i) {
    const Case& c = cases[size_t(i)];
    // The loop index doubles as the entry index, which holds because the entries were pushed in
    // the order of cases.
    EXPECT_EQ(FReader.ExtractFileToDisk(u"", i), c.Returned) << c.Entry.Name;
    const std::string path = FOut + "/" + c.Entry.Name;
    if (c.Folder) {
      EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
    } else {
      EXPECT_EQ(testing::ReadFile(path), c.Entry.Content) << path;
      // Into a stream: appended at its position.
      MemoryStream stream;
      // The four bytes written first check that extraction appends at the stream's position and
      // does not rewind it.
      stream.WriteBuffer("head", 4);
      FReader.ExtractFileToStream(stream, i);
      EXPECT_EQ(Content(stream), "head" + c.Entry.Content) << c.Entry.Name;
    }
  }
  const std::vector<std::string> tree = Tree(FOut);
  // The tree from the entry-by-entry runs is kept and the folder wiped, so ExtractAllToDisk must
  // rebuild exactly the same tree.
  std::filesystem::remove_all(FOut);
  FReader.ExtractAllToDisk();
  EXPECT_EQ(Tree(FOut), tree);
  // Six files (text.txt, bin/stored.dat, bin/deflated.dat and the three empty entries) and five
  // folders (bin/, folder/, deep/, deep/er/, deep/er/folder/) make 11.
  EXPECT_EQ(tree.size(), 11u);  // 6 files, 5 folders
}

TEST_F(ZipReaderExtract, TheExtractedFileTakesTheTimeOfExtraction) {
  Load(CraftedArchive{.Entries = {{.Name = "old.txt", .Content = "x"}}});  // dated 2024-03-03
  const std::time_t before = std::time(nullptr);
  FReader.ExtractFileToDisk(u"", 0);
  struct stat info {};
  ASSERT_EQ(::stat((FOut + "/old.txt").c_str(), &info), 0);
  // One second of slack covers a clock that ticks over between taking the time and writing the
  // file; a stored entry time would fall far below this bound.
  EXPECT_GE(info.st_mtime, before - 1);
}

TEST_F(ZipReaderExtract, JoinsTheRootAndTheName) {
  struct Case {
    std::string Root;  // after the test folder
    std::u16string FileName;
    std::u16string Returned;
    std::string Written;  // path under the test folder
  };
  // Roots may use '/' or '\' and may end with a separator, and every spelling must reach the same
  // file. A name given by the caller replaces the stored "a/b.txt" in both the result and the
  // target path.
  const Case cases[] = {
      {"/out", u"", u"a\\b.txt", "out/a/b.txt"},
      {"/out/", u"", u"a\\b.txt", "out/a/b.txt"},
      {"\\out", u"", u"a\\b.txt", "out/a/b.txt"},
      {"\\out\\", u"", u"a\\b.txt", "out/a/b.txt"},
      {"/out", u"sub/new.txt", u"sub\\new.txt", "out/sub/new.txt"},
      {"/out", u"sub\\deeper\\new.txt", u"sub\\deeper\\new.txt", "out/sub/deeper/new.txt"},
      {"/out", u"flat.txt", u"flat.txt", "out/flat.txt"},
      {"/out", u"\\lead.txt", u"\\lead.txt", "out/lead.txt"},
      {"/out\\", u"\\lead.txt", u"\\lead.txt", "out/lead.txt"},
      // A name the caller gives is taken as given, even when it leaves the root.
      {"/out", u"../beside.txt", u"..\\beside.txt", "beside.txt"},
  };
  const std::string content = "joined content";
  for (const Case& c : cases) {
    Load(CraftedArchive{.Entries = {{.Name = "a/b.txt", .Content = content}}});
    FReader.SetPathRoot(Text(FDir.Path() + c.Root));
    EXPECT_EQ(FReader.ExtractFileToDisk(c.FileName, 0), c.Returned) << c.Root;
    // "../beside.txt" resolves from FDir/out to FDir/beside.txt, which is why the written path of
    // that case has no "out/".
    EXPECT_EQ(testing::ReadFile(FDir / c.Written), content) << c.Root << " " << c.Written;
    std::filesystem::remove_all(FOut);
    // Both removals run after every case, so each case starts with no output from the one before.
    std::filesystem::remove(FDir / "beside.txt");
  }
}

TEST_F(ZipReaderExtract, ADriveRootOrNoRootIsTakenFromTheWorkingDirectory) {
  Load(CraftedArchive{
      .Entries = {{.Name = "a/b.txt", .Content = "ab"}, {.Name = "top.txt", .Content = "top"}}});
  // The working directory is restored when here goes out of scope at the end of the test.
  InDirectory here(FDir.Path());
  FReader.SetPathRoot(u"C:\\out");
  EXPECT_EQ(FReader.ExtractFileToDisk(u"", 0), u"a\\b.txt");
  // A drive-letter root is kept as an ordinary folder named "C:" under the working directory.
  EXPECT_EQ(testing::ReadFile(FDir / "C:/out/a/b.txt"), "ab");

  FReader.SetPathRoot(u"");
  EXPECT_EQ(FReader.ExtractFileToDisk(u"", 0), u"a\\b.txt");
  EXPECT_EQ(testing::ReadFile(FDir / "a/b.txt"), "ab");
  // A name with no folder part has no folder to be created in.
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 1); }),
            "Error creating directory - top.txt");
  // The failed entry leaves no file behind in the working directory.
  EXPECT_FALSE(testing::FileExists(FDir / "top.txt"));
  const std::string absolute = FDir / "abs/x.txt";
  // An absolute caller-given name is used as it stands, and the reader returns it with '/' turned
  // into '\'.
  EXPECT_EQ(FReader.ExtractFileToDisk(Text(absolute), 1), ReplaceAll(Text(absolute), u'/', u'\\'));
  EXPECT_EQ(testing::ReadFile(absolute), "top");
}

TEST_F(ZipReaderExtract, AFolderThatCannotBeMadeIsReported) {
  Load(CraftedArchive{.Entries = {{.Name = "blocked/x.txt", .Content = "x"}}});
  // A plain file stands where the folder "blocked" must go, so creating the folder fails.
  testing::WriteFile(FOut + "/blocked", "a file where the folder should be");
  // The message carries the full target path with every separator written as '\'.
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 0); }),
            "Error creating directory - " + ToUtf8(ReplaceAll(Text(FOut), u'/', u'\\')) +
                "\\blocked\\x.txt");
}

TEST_F(ZipReaderExtract, NothingToSaveInAnyStateWithoutALoadedArchive) {
  testing::WriteFile(FDir / "bad.zip", "not an archive");
  struct State {
    const char* What;
    std::function<void(TZipReader&)> Enter;
  };
  // Each state ends with no archive loaded: never loaded, a good load followed by a failed one, or
  // a load of a missing file.
  const State states[] = {
      {"fresh", [](TZipReader&) {}},
      {"after a failed load",
       [&](TZipReader& reader) {
         testing::WriteFile(FArchive,
                            CraftedArchive{.Entries = {{.Name = "a", .Content = "a"}}}.Build());
         reader.ReadFromFile(Text(FArchive));
         // The failed second load must drop the table of the first archive; otherwise index 0
         // would still extract "a".
         EXPECT_THROW(reader.ReadFromFile(Text(FDir / "bad.zip")), EZipError);
       }},
      {"after a missing file",
       [&](TZipReader& reader) {
         EXPECT_THROW(reader.ReadFromFile(Text(FDir / "missing.zip")), EZipError);
       }},
  };
  for (const State& state : states) {
    // A new reader for each state keeps one state's leftovers from hiding another's.
    TZipReader reader;
    reader.SetPathRoot(Text(FOut));
    state.Enter(reader);
    MemoryStream out;
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { reader.ExtractFileToDisk(u"", 0); }),
              "No files available to save.")
        << state.What;
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { reader.ExtractAllToDisk(); }),
              "No files available to save.")
        << state.What;
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { reader.ExtractFileToStream(out, 0); }),
              "No files available to save.")
        << state.What;
  }
  // None of the three calls in any state may create the root folder.
  EXPECT_FALSE(testing::FileExists(FOut));
}

TEST_F(ZipReaderExtract, RefusesIndexesOutsideTheTableAndUnknownMethods) {
  CraftedArchive archive;
  // Entry 0 uses a data descriptor and entry 1 an unknown method (12), so ExtractAllToDisk
  // succeeds on 0 before it fails on 1.
  archive.Entries.push_back({.Name = "a.txt", .Content = "a", .DataDescriptor = true});
  archive.Entries.push_back({.Name = "b.bz2", .Content = "b", .Method = 12});
  Load(archive);
  MemoryStream out;
  // Index 2 is one past the last entry of this two-entry table; -1 and 1000 lie on either side of
  // it.
  for (int index : {-1, 2, 1000}) {
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", index); }),
              "Index out of range.");
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, index); }),
              "Index out of range.");
  }
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 1); }),
            "Compression method not supported.");
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, 1); }),
            "Compression method not supported.");
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractAllToDisk(); }),
            "Compression method not supported.");
  // ExtractAllToDisk does not roll back: the first entry's file stays after the second entry
  // fails.
  EXPECT_EQ(testing::ReadFile(FOut + "/a.txt"), "a");  // written before the failure
}

TEST_F(ZipReaderExtract, EachEntrysDataFollowsItsOwnLocalHeader) {
  // The last local header has no extra field, the middle one has: one length for all entries
  // would put the middle entry's data start in its extra field.
  CraftedArchive archive;
  archive.Entries.push_back({.Name = "first.txt", .Content = kText.substr(0, 5000)});
  // Only the middle local header has an extra field, so reading every data start with the length
  // of one header would go wrong for this entry.
  archive.Entries.push_back({.Name = "middle.bin",
                             .Content = kBinary.substr(0, 4000),
                             .Method = 0,
                             .LocalExtra = "UT\5\0\3abcd"});
  archive.Entries.push_back({.Name = "last.txt", .Content = kText.substr(100, 3000)});
  Load(archive);
  FReader.ExtractAllToDisk();
  for (const CraftedEntry& entry : archive.Entries)
    EXPECT_EQ(testing::ReadFile(FOut + "/" + entry.Name), entry.Content) << entry.Name;
}

TEST_F(ZipReaderExtract, AnOffsetThatNamesNoLocalHeaderIsRefused) {
  CraftedArchive archive;
  archive.Entries.push_back({.Name = "good.txt", .Content = "good"});
  archive.Entries.push_back({.Name = "moved.txt", .Content = "moved"});
  const std::string bytes = archive.Build();
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // Loading from the stream rather than a file lets the test change the bytes after the table has
  // been read.
  FReader.ReadFromStream(stream);
  FReader.SetPathRoot(Text(FOut));
  // The archive changes under the loaded table: the second local header is gone.
  const size_t second = bytes.find("PK\3\4", 1);
  ASSERT_NE(second, std::string::npos);
  // Overwriting one byte of the signature leaves the recorded offset pointing at bytes that no
  // longer form a local header.
  stream.Bytes()[second + 2] = 'X';
  MemoryStream out;
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 1); }),
            "Error reading zip file - invalid local header.");
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, 1); }),
            "Error reading zip file - invalid local header.");
  // The failed stream extraction writes nothing to out, and the failed disk extraction never
  // creates the root.
  EXPECT_EQ(out.Size(), 0);
  EXPECT_FALSE(testing::FileExists(FOut));
}

// Content that is not what the entry records: refused, and nothing of it is left behind.
TEST_F(ZipReaderExtract, ChecksTheContentAgainstTheRecordedSizeAndCrc) {
  const std::string text = kText.substr(0, 20000);
  const std::string deflated = testing::Deflate(text);
  struct Case {
    const char* What;
    CraftedEntry Entry;
  };
  // Each case breaks one check: the CRC, the recorded size in either direction, truncated or
  // missing deflate data, or one changed byte in stored data. All of them must give the same CRC
  // error.
  const Case cases[] = {
      {"deflated, wrong CRC", {.Content = text, .Crc = testing::Crc32(text) ^ 1}},
      {"stored, wrong CRC", {.Content = text, .Method = 0, .Crc = 0}},
      {"deflated, recorded size too small", {.Content = text, .UncompressedSize = 19999}},
      {"deflated, recorded size too large", {.Content = text, .UncompressedSize = 20001}},
      {"stored, sizes differ", {.Content = text, .Method = 0, .UncompressedSize = 19000}},
      {"deflate data ends early",
       {.Content = text, .Data = deflated.substr(0, deflated.size() / 2)}},
      {"no deflate data for content", {.Content = text, .Data = ""}},
      {"damaged data that still inflates",
       {.Content = text, .Method = 0, .Data = text.substr(0, 100) + "X" + text.substr(101)}},
  };
  for (const Case& c : cases) {
    CraftedEntry entry = c.Entry;
    entry.Name = "dir/checked.txt";
    Load(CraftedArchive{.Entries = {entry}});
    // A file already at the target shows that a failed extraction leaves the existing file as it
    // was.
    testing::WriteFile(FOut + "/dir/checked.txt", "the earlier file");
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 0); }),
              "CRC error - dir/checked.txt")
        << c.What;
    EXPECT_EQ(testing::ReadFile(FOut + "/dir/checked.txt"), "the earlier file") << c.What;
    // The tree holds only the earlier file, so no partial output or scratch file is left beside
    // it.
    EXPECT_EQ(Tree(FOut), (std::vector<std::string>{"dir/", "dir/checked.txt"})) << c.What;
    MemoryStream out;
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, 0); }),
              "CRC error - dir/checked.txt")
        << c.What;
    // Cleared between cases so the next WriteFile starts from an empty root.
    std::filesystem::remove_all(FOut);
  }
}

TEST_F(ZipReaderExtract, InflationStopsAtTheRecordedSize) {
  // 64 MiB of zeros in about 64 KiB of deflate data, recorded as 1000 bytes.
  const std::string zeros(64 << 20, '\0');
  Load(CraftedArchive{.Entries = {{.Name = "bomb", .Content = zeros, .UncompressedSize = 1000}}});
  MemoryStream out;
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, 0); }),
            "CRC error - bomb");
  // At most 1000 bytes reach the stream, so inflation stops at the recorded size instead of
  // expanding all 64 MiB.
  EXPECT_LE(out.Size(), 1000);
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 0); }),
            "CRC error - bomb");
  // The failed disk extraction leaves no file and no folder under the root.
  EXPECT_EQ(Tree(FOut), std::vector<std::string>{});
}

TEST_F(ZipReaderExtract, CorruptOrMissingDataFailsWithoutAPartialFile) {
  CraftedArchive archive;
  archive.Entries.push_back({.Name = "corrupt.txt", .Content = "text", .Data = "\xFF\xFF\xFF\xFF"});
  archive.Entries.push_back({.Name = "cut.txt", .Content = kText});
  const std::string bytes = archive.Build();
  MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  FReader.ReadFromStream(stream);
  FReader.SetPathRoot(Text(FOut));
  // The archive is cut short after it was loaded, inside the second entry's data.
  stream.SetSize(30 + 11 + 4 + 30 + 7 + 100);
  MemoryStream out;
  // The same corrupt data gives different messages on disk and in a stream; both are checked as
  // they stand.
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 0); }),
            "Error creating file.");
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, 0); }),
            "data error");
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 1); }),
            "Error creating file.");
  // The cut archive fails while the stream is read, so this error is an EStreamError and not an
  // EZipError.
  EXPECT_EQ(testing::MessageOf<EStreamError>([&] { FReader.ExtractFileToStream(out, 1); }),
            "Stream read error");
  EXPECT_EQ(Tree(FOut), std::vector<std::string>{});
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(ZipReaderExtract, RefusesStoredNamesThatLeaveTheRoot) {
  // Each name is absolute, carries a drive, or climbs above the root through a ".." part,
  // including "a/b/../../../x", which climbs one level higher than it descends.
  const char* const refused[] = {
      "/etc/passwd",
      "\\windows\\x.txt",
      "//server/share/x.txt",
      "\\\\server\\share\\x.txt",
      "C:/x.txt",
      "c:x.txt",
      "../x.txt",
      "..\\x.txt",
      "a/../../x.txt",
      "a/..",
      "..",
      "a/b/../../../x",
  };
  for (const char* name : refused) {
    Load(CraftedArchive{.Entries = {{.Name = name, .Content = "escape"}}});
    MemoryStream out;
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 0); }),
              std::string("Invalid file name - ") + name);
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractAllToDisk(); }),
              std::string("Invalid file name - ") + name);
    // The content itself stays available, and an explicit name is the caller's choice.
    FReader.ExtractFileToStream(out, 0);
    EXPECT_EQ(Content(out), "escape");
  }
  // The length 10 keeps the embedded NUL and the "/x.txt" after it in the stored name.
  Load(CraftedArchive{.Entries = {{.Name = std::string("nul\0/x.txt", 10), .Content = "n"}}});
  // The message's text ends at the NUL.
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 0); }),
            "Invalid file name - nul");
  // Nothing was written anywhere: the test folder still holds only the archive.
  EXPECT_EQ(testing::ListNames(FDir.Path()), std::vector<std::string>{"test.zip"});

  // Dots inside a part, a lone "." or "..." are not a parent reference, so these names are
  // extracted under the root.
  const char* const accepted[] = {"a..b.txt", "..a/x.txt", "./c.txt", "d/./e.txt", "f/.../g.txt"};
  for (const char* name : accepted) {
    Load(CraftedArchive{.Entries = {{.Name = name, .Content = name}}});
    FReader.ExtractFileToDisk(u"", 0);
    EXPECT_EQ(testing::ReadFile(FOut + "/" + name), name);
  }
}

TEST_F(ZipReaderExtract, TakesNamesAsLongAsTheFileSystemAllows) {
  // 255 characters is the per-component name limit of common Linux file systems, so this name is
  // the longest such a component can be.
  const std::string longest(255, 'n');
  Load(CraftedArchive{.Entries = {{.Name = "d/" + longest, .Content = "long"}}});
  EXPECT_EQ(FReader.ExtractFileToDisk(u"", 0), Text("d\\" + longest));
  EXPECT_EQ(testing::ReadFile(FOut + "/d/" + longest), "long");
  EXPECT_EQ(Tree(FOut), (std::vector<std::string>{"d/", "d/" + longest}));
}

TEST_F(ZipReaderExtract, ReplacesAnExistingFileButNotAFolder) {
  Load(CraftedArchive{
      .Entries = {{.Name = "x.txt", .Content = "new"}, {.Name = "d", .Content = "d"}}});
  testing::WriteFile(FOut + "/x.txt", "old and longer");
  testing::WriteFile(FOut + "/d/inside.txt", "kept");
  EXPECT_EQ(FReader.ExtractFileToDisk(u"", 0), u"x.txt");
  EXPECT_EQ(testing::ReadFile(FOut + "/x.txt"), "new");
  // The folder is not replaced, and its content survives, as the tree check that follows shows.
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 1); }),
            "Error creating file.");
  EXPECT_EQ(Tree(FOut), (std::vector<std::string>{"d/", "d/inside.txt", "x.txt"}));
}

TEST_F(ZipReaderExtract, AScratchFileTakesTheCompressedDataAndIsRemoved) {
  CraftedArchive archive;
  archive.Entries.push_back({.Name = "good.txt", .Content = kText});
  archive.Entries.push_back({.Name = "stored.bin", .Content = kBinary, .Method = 0});
  archive.Entries.push_back({.Name = "bad.txt", .Content = kText, .Crc = 7});
  Load(archive);
  const std::string scratch = FDir / "scratch.tmp";
  // TempFileName reads back the name just set, unchanged.
  FReader.SetTempFileName(Text(scratch));
  EXPECT_EQ(FReader.TempFileName(), Text(scratch));
  FReader.ExtractFileToDisk(u"", 0);
  EXPECT_EQ(testing::ReadFile(FOut + "/good.txt"), kText);
  MemoryStream out;
  FReader.ExtractFileToStream(out, 1);
  EXPECT_EQ(Content(out), kBinary);
  // The scratch file is removed after each successful extraction, whether to disk or to a stream.
  EXPECT_FALSE(testing::FileExists(scratch));
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 2); }),
            "CRC error - bad.txt");
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, 2); }),
            "CRC error - bad.txt");
  // It is removed after a CRC failure as well.
  EXPECT_FALSE(testing::FileExists(scratch));

  // A scratch file that cannot be made stops the extraction before anything is written.
  for (const std::string& unusable : {FDir / "no/such/folder/scratch", FArchive}) {
    FReader.SetTempFileName(Text(unusable));
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToDisk(u"", 1); }),
              "Error creating temporary file.");
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { FReader.ExtractFileToStream(out, 1); }),
              "Error creating temporary file.");
  }
  EXPECT_FALSE(testing::FileExists(FOut + "/stored.bin"));
  // Refusing the archive as scratch leaves its bytes untouched.
  EXPECT_EQ(testing::ReadFile(FArchive), archive.Build());  // the archive was its own scratch
  // Only "out" and the archive remain, so no scratch file from any step survives.
  EXPECT_EQ(testing::ListNames(FDir.Path()), (std::vector<std::string>{"out", "test.zip"}));
}

}  // namespace
}  // namespace vorlanth
