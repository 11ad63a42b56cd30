// Editing an archive file in place: deleting and appending entries, the names appended entries
// get, and an archive that is never damaged or lost by an edit that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine/zipwriter.h"
#include "platform/filelock.h"
#include "platform/text.h"
#include "tests/common/testing.h"
#include "tests/engine/archive_layout.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveLayout;
using testing::CraftedArchive;
using testing::CraftedEntry;
using testing::ExpectedEntry;
using testing::ReadFile;
using testing::ReadLayout;
using testing::WriteFile;

// Built once and shared by every test: line text, and pseudo-random bytes of the given seed.
const std::string kText = testing::TextLines(30000, 1);
const std::string kBinary = testing::PseudoRandomBytes(20000, 2);

// The bytes of entry i's local header and data in an archive this system wrote.
std::string Block(const std::string& bytes, const testing::LayoutEntry& entry) {
  // 30 is the fixed part of a local header before the name and extra field. No data descriptor is
  // counted, so the length fits only entries written without one.
  return bytes.substr(entry.Offset,
                      30 + entry.LocalName.size() + entry.LocalExtraLength + entry.CompressedSize);
}

// Each test gets its own temporary folder, holding the archive "a.zip" and a "src" folder for the
// files it is built from.
class ZipEdit : public ::testing::Test {
 protected:
  // Builds the archive from files of these names and contents with the writer and loads it.
  void Build(const std::vector<ExpectedEntry>& files) {
    TZipWriter writer;
    for (const ExpectedEntry& file : files) {
      WriteFile(FDir / ("src/" + file.Name), file.Content);
      writer.FileList().push_back(Text(FDir / ("src/" + file.Name)));
    }
    // The archive is written and then loaded from the file, because edits need a reader loaded
    // from a file.
    writer.WriteZIPFile(Text(FArchive));
    FReader.ReadFromFile(Text(FArchive));
  }
  void Append(const std::string& content, const ZipString& fileName, bool keep = false,
              const ZipString& root = u"", const ZipString& alt = u"") {
    MemoryStream source(std::vector<uint8_t>(content.begin(), content.end()));
    FReader.AddToFileFromStream(source, fileName, keep, root, alt);
  }
  // Returns the EZipError's message, or "(no exception)" when the edit throws nothing.
  std::string Edit(const std::function<void()>& edit) {
    return testing::MessageOf<EZipError>(edit);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < FReader.Count(); ++i)
      names.push_back(ToUtf8(FReader.FileProperties(i).FileName));
    return names;
  }
  std::string Extracted(int32_t index) {
    MemoryStream out;
    FReader.ExtractFileToStream(out, index);
    return std::string(out.Bytes().begin(), out.Bytes().end());
  }
  // Only the archive is left in the archive's folder: no replacement or scratch file.
  void ExpectNothingBeside() {
    // "src" holds Build's source files and is not counted.
    std::vector<std::string> names = testing::ListNames(FDir.Path());
    names.erase(std::remove(names.begin(), names.end(), "src"), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"a.zip"});
  }

  // FDir is declared before FArchive, so it is initialised first; FArchive's initialiser uses it.
  testing::TempDir FDir;
  std::string FArchive = FDir / "a.zip";
  TZipReader FReader;
};

TEST_F(ZipEdit, DeletingTheFirstOrTheLastEntryMovesTheOthersUnchanged) {
  const std::vector<ExpectedEntry> files = {{"a.txt", kText}, {"b.bin", kBinary}, {"c.txt", "c"}};
  // Each pass rebuilds and reloads the archive, then removes the first entry or the last one.
  for (int32_t removed : {0, 2}) {
    SCOPED_TRACE(removed);
    Build(files);
    const std::string before = ReadFile(FArchive);
    const ArchiveLayout old = ReadLayout(before);
    FReader.DeleteFromFile(removed);

    const std::string after = ReadFile(FArchive);
    const ArchiveLayout edited = ReadLayout(after);
    std::vector<ExpectedEntry> kept = files;
    kept.erase(kept.begin() + removed);
    ASSERT_EQ(edited.Entries.size(), 2u);
    // Both counts of the end record drop to two.
    EXPECT_EQ(edited.TotalRecords, 2);
    EXPECT_EQ(edited.RecordsOnDisk, 2);
    // When entry 0 goes, the next block moves down to the start of the file.
    EXPECT_EQ(edited.Entries[0].Offset, 0u);
    // k walks the edited entries and i the old ones, skipping the removed index.
    for (size_t k = 0, i = 0; i < old.Entries.size(); ++i) {
      if (int32_t(i) == removed) continue;
      EXPECT_EQ(Block(after, edited.Entries[k]), Block(before, old.Entries[i]));
      // The version made by is expected to be this system's, while the external attributes come
      // from the old record.
      EXPECT_EQ(edited.Entries[k].VersionMadeBy, kVersionMadeBy);
      EXPECT_EQ(edited.Entries[k].ExternalAttr, old.Entries[i].ExternalAttr);
      ++k;
    }
    // The central directory follows the last block.
    EXPECT_EQ(edited.CentralOffset,
              edited.Entries[1].Offset + Block(after, edited.Entries[1]).size());
    testing::ExpectToolsAccept(FArchive, kept);
    // The reader holds the rewritten archive.
    EXPECT_EQ(Names(), (std::vector<std::string>{kept[0].Name, kept[1].Name}));
    EXPECT_EQ(Extracted(1), kept[1].Content);
    ExpectNothingBeside();
  }
  // Down to one entry, which then cannot go.
  FReader.DeleteFromFile(0);
  EXPECT_EQ(ReadLayout(ReadFile(FArchive)).Entries.at(0).Offset, 0u);
  EXPECT_EQ(Edit([&] { FReader.DeleteFromFile(0); }), "The archive only contains one file.");
}

TEST_F(ZipEdit, DeleteRefusesIndexesOutsideTheTable) {
  Build({{"a.txt", "a"}, {"b.txt", "b"}});
  const std::string before = ReadFile(FArchive);
  // For two entries, -1 and 2 lie just outside the table on each side.
  for (int32_t index : {-1, 2})
    EXPECT_EQ(Edit([&] { FReader.DeleteFromFile(index); }), "Index out of range.");
  EXPECT_EQ(ReadFile(FArchive), before);
}

TEST_F(ZipEdit, AppendingKeepsEveryOldByteAndStartsWhereTheCentralDirectoryBegan) {
  Build({{"a.txt", kText}, {"b.bin", kBinary}});
  const std::string before = ReadFile(FArchive);
  const ArchiveLayout old = ReadLayout(before);
  Append(kText + "more", u"new.txt");

  const std::string after = ReadFile(FArchive);
  const ArchiveLayout edited = ReadLayout(after);
  // Every byte before the old central directory stays, and the new entry's local header begins
  // where that directory began.
  EXPECT_EQ(after.substr(0, old.CentralOffset), before.substr(0, old.CentralOffset));
  ASSERT_EQ(edited.Entries.size(), 3u);
  const testing::LayoutEntry& added = edited.Entries[2];
  EXPECT_EQ(added.Offset, old.CentralOffset);
  EXPECT_EQ(added.Name, "new.txt");
  EXPECT_EQ(added.Content, kText + "more");
  EXPECT_EQ(added.Method, 8);
  EXPECT_EQ(added.VersionNeeded, 20);
  EXPECT_EQ(added.VersionMadeBy, kVersionMadeBy);
  // An entry appended from a stream is expected to carry external attributes 0, internal
  // attributes 1, no flags and no local extra field.
  EXPECT_EQ(added.ExternalAttr, 0u);
  EXPECT_EQ(added.InternalAttr, 1);
  EXPECT_EQ(added.Flags, 0);
  EXPECT_EQ(added.LocalExtraLength, 0);
  EXPECT_EQ(edited.TotalRecords, 3);
  EXPECT_EQ(FReader.Count(), 3);
  EXPECT_EQ(Extracted(2), kText + "more");
  testing::ExpectToolsAccept(FArchive,
                             {{"a.txt", kText}, {"b.bin", kBinary}, {"new.txt", kText + "more"}});
  ExpectNothingBeside();
}

TEST_F(ZipEdit, AStreamIsAppendedFromItsPositionWithTheSizeOfWhatWasRead) {
  Build({{"a.txt", "a"}});
  MemoryStream source(std::vector<uint8_t>(kText.begin(), kText.end()));
  // Position 100 is where the stream starts: the 100 bytes before it are not stored, and the
  // recorded size is the remainder.
  source.SetPosition(100);
  FReader.AddToFileFromStream(source, u"tail.txt", false, u"", u"");
  EXPECT_EQ(FReader.FileProperties(1).UncompressedSize, kText.size() - 100);
  testing::ExpectToolsAccept(FArchive, {{"a.txt", "a"}, {"tail.txt", kText.substr(100)}});
}

TEST_F(ZipEdit, AppendedEntriesTakeTheFileTimeFromDiskAndTheCurrentTimeOtherwise) {
  Build({{"a.txt", "a"}});
  WriteFile(FDir / "old.txt", "old");
  // UTIME_OMIT leaves the access time alone; only the modification time is set.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1267627079, 0}};  // 2010-03-03 14:37:59 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, (FDir / "old.txt").c_str(), times, 0), 0);
  FReader.AddToFileFromDisk(Text(FDir / "old.txt"), false, u"", u"");
  const std::time_t before = std::time(nullptr);
  // This appends a stream under the same file's name. No time is taken from the disk for it, only
  // the current time.
  Append("x", Text(FDir / "old.txt"));
  const std::time_t after = std::time(nullptr);
  const TZipRec fromDisk = FReader.FileProperties(1);
  // The DOS time packs hour 14, minute 37 and seconds halved: 59 / 2 = 29.
  EXPECT_EQ(fromDisk.ModTime, 14 << 11 | 37 << 5 | 29);
  // The DOS date packs years since 1980 (2010 - 1980 = 30), month 3 and day 3.
  EXPECT_EQ(fromDisk.ModDate, 30 << 9 | 3 << 5 | 3);
  const TZipRec appended = FReader.FileProperties(2);
  EXPECT_TRUE(testing::StampTakenBetween(appended.ModTime, appended.ModDate, before, after));
  EXPECT_EQ(FReader.FileProperties(2).InternalAttr, 1);
}

TEST_F(ZipEdit, StoredNamesOfAppendedEntries) {
  struct Case {
    const char16_t* FileName;
    const char16_t* AltFileName;
    bool Keep;
    const char16_t* Root;
    const char* Stored;
  };
  // A non-empty AltFileName is stored instead of FileName. Without Keep, only the last component
  // stays. With Keep, a drive, a UNC server and share, or a leading separator goes first; then a
  // Root that matches the start regardless of case is cut, and backslashes become slashes.
  const Case cases[] = {
      {u"x", u"docs\\readme.txt", false, u"", "readme.txt"},
      {u"x", u"docs\\readme.txt", true, u"", "docs/readme.txt"},
      {u"C:\\site\\data\\a.txt", u"", true, u"site\\", "data/a.txt"},
      // The drive is gone before the root is compared.
      {u"C:\\site\\data\\a.txt", u"", true, u"C:\\site\\", "site/data/a.txt"},
      {u"C:\\site\\data\\a.txt", u"", false, u"", "a.txt"},
      {u"\\\\srv\\pub\\data\\a.txt", u"", true, u"", "data/a.txt"},
      {u"SITE\\Data\\a.txt", u"", true, u"site\\data\\", "a.txt"},
      // The root is taken as given: no separator is added; "/" and "\" match.
      {u"site\\data\\a.txt", u"", true, u"site", "data/a.txt"},
      {u"site\\data\\a.txt", u"", true, u"site/", "data/a.txt"},
      {u"site\\data\\a.txt", u"", true, u"\\site\\", "site/data/a.txt"},
      // The root of a POSIX path plays the part of a drive; "/" separates like "\".
      {u"/srv/files/a.txt", u"", true, u"", "srv/files/a.txt"},
      {u"/srv/files/a.txt", u"", true, u"srv/files/", "a.txt"},
      {u"/srv/files/a.txt", u"", true, u"/srv/files/", "srv/files/a.txt"},
      {u"/srv/files/a.txt", u"", false, u"", "a.txt"},
      {u"x", u"\\lead.txt", false, u"", "lead.txt"},
      // Doubled separators after the drive or the root do not make the name absolute.
      {u"site\\\\\\a.txt", u"", true, u"site\\", "a.txt"},
      {u"C:\\\\a.txt", u"", true, u"", "a.txt"},
  };
  // Every case is appended to the same archive, so each one's stored name is the last in the list.
  Build({{"first.txt", "1"}});
  for (const Case& c : cases) {
    Append("content", c.FileName, c.Keep, c.Root, c.AltFileName);
    EXPECT_EQ(Names().back(), c.Stored) << ToUtf8(c.FileName) << " " << ToUtf8(c.AltFileName)
                                        << " keep " << c.Keep << " root " << ToUtf8(c.Root);
  }
  // After all the appends, each central name must equal the name in its local header.
  const ArchiveLayout layout = ReadLayout(ReadFile(FArchive));
  ASSERT_EQ(layout.Entries.size(), std::size(cases) + 1);
  for (const testing::LayoutEntry& entry : layout.Entries)
    EXPECT_EQ(entry.Name, entry.LocalName);
}

TEST_F(ZipEdit, ANameWithoutAFileNameIsRefusedAndNothingChanges) {
  struct Case {
    const char16_t* FileName;
    const char16_t* AltFileName;
    bool Keep;
    const char* Message;
  };
  // Each name ends in a separator or is only a drive, so no file part is left. The message quotes
  // the name as given: AltFileName when it is given, otherwise FileName.
  const Case cases[] = {
      {u"x", u"folder/", false, "No file name to store for folder/"},
      {u"x", u"docs\\", true, "No file name to store for docs\\"},
      {u"x", u"/", true, "No file name to store for /"},
      {u"x", u"C:\\", true, "No file name to store for C:\\"},
      {u"x", u"C:", false, "No file name to store for C:"},
      {u"site\\", u"", false, "No file name to store for site\\"},
  };
  Build({{"a.txt", kText}});
  const std::string before = ReadFile(FArchive);
  for (const Case& c : cases) {
    EXPECT_EQ(Edit([&] { Append("data", c.FileName, c.Keep, u"", c.AltFileName); }), c.Message)
        << ToUtf8(c.FileName) << " " << ToUtf8(c.AltFileName);
  }
  // None of the refused appends may have written anything to the archive.
  EXPECT_EQ(ReadFile(FArchive), before);
  ExpectNothingBeside();
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(ZipEdit, ANonAsciiNameFlagsItsEntryAndLaterOnesButNoOldOne) {
  Build({{"a.txt", "a"}});
  Append("1", u"plain.txt");
  Append("2", u"folder\u00E9\\Gr\u00FC\u00DFe.txt");  // the folder part alone would do
  Append("3", u"later.txt");
  const ArchiveLayout layout = ReadLayout(ReadFile(FArchive));
  ASSERT_EQ(layout.Entries.size(), 4u);
  // The UTF-8 name bit (0x800) is set on the non-ASCII entry and on the plain entry appended after
  // it, in both headers. The two entries before it keep 0.
  const uint16_t flags[] = {0, 0, 0x800, 0x800};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(layout.Entries[i].Flags, flags[i]) << i;
    EXPECT_EQ(layout.Entries[i].LocalFlags, flags[i]) << i;
  }
  EXPECT_EQ(layout.Entries[2].Name,
            "Gr\xC3\xBC\xC3\x9F"
            "e.txt");
  // "Grüße.txt" takes 11 bytes in UTF-8 (ü and ß two bytes each), so the local header holds the
  // UTF-8 bytes too.
  EXPECT_EQ(layout.Entries[2].LocalName.size(), 11u);
}

TEST_F(ZipEdit, NothingToEditWithoutAnArchiveLoadedFromAFile) {
  Build({{"a.txt", "a"}, {"b.txt", "b"}});
  const std::string bytes = ReadFile(FArchive);
  MemoryStream memory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TZipReader empty;
  TZipReader fromStream;
  // This reader is loaded from memory, so it has no file to edit.
  fromStream.ReadFromStream(memory);
  ASSERT_EQ(fromStream.Count(), 2);
  WriteFile(FDir / "src/x.txt", "x");
  for (TZipReader* reader : {&empty, &fromStream}) {
    MemoryStream source;
    EXPECT_EQ(Edit([&] { reader->DeleteFromFile(0); }), "No file available to edit.");
    EXPECT_EQ(Edit([&] { reader->AddToFileFromStream(source, u"x", false, u"", u""); }),
              "No file available to edit.");
    EXPECT_EQ(Edit([&] { reader->AddToFileFromDisk(Text(FDir / "src/x.txt"), false, u"", u""); }),
              "No file available to edit.");
    // The source is tested first.
    EXPECT_EQ(Edit([&] { reader->AddToFileFromDisk(Text(FDir / "none"), false, u"", u""); }),
              "File not found - " + (FDir / "none"));
    // A missing folder throws nothing, even for a reader with no file to edit.
    EXPECT_EQ(Edit([&] { reader->AddToFileFromDirectory(Text(FDir / "none"), false, u""); }),
              "(no exception)");
  }
  EXPECT_EQ(ReadFile(FArchive), bytes);
}

TEST_F(ZipEdit, AddsATreeFileByFileAndAMissingFolderChangesNothing) {
  Build({{"a.txt", "a"}});
  const std::string before = ReadFile(FArchive);
  // A missing folder and an empty folder name both leave the archive as it was.
  FReader.AddToFileFromDirectory(Text(FDir / "missing"), true, u"");
  FReader.AddToFileFromDirectory(u"", true, u"");
  EXPECT_EQ(ReadFile(FArchive), before);

  WriteFile(FDir / "tree/b.txt", "b");
  WriteFile(FDir / "tree/Sub/c.txt", "c");
  WriteFile(FDir / "tree/a.txt", "a2");
  fs::create_directories(FDir / "tree/empty");
  // The link points back at the tree. The expected names show that it adds nothing, just as the
  // empty folder adds no entry.
  fs::create_directory_symlink(FDir / "tree", FDir / "tree/Sub/loop");
  std::vector<std::string> announced;
  FReader.OnAddFile = [&](const ZipString& name) { announced.push_back(ToUtf8(name)); };
  // The root is the temporary folder's path without its leading slash, plus "/". Once the POSIX
  // root is dropped, it is cut from the front, so names start at "tree/".
  FReader.AddToFileFromDirectory(Text(FDir / "tree"), true, Text(FDir.Path().substr(1) + "/"));
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"a.txt", "tree/a.txt", "tree/b.txt", "tree/Sub/c.txt"}));
  // Three files are added from the tree, and the callback is called once for each.
  EXPECT_EQ(announced.size(), 3u);
  testing::ExpectToolsAccept(
      FArchive,
      {{"a.txt", "a"}, {"tree/a.txt", "a2"}, {"tree/b.txt", "b"}, {"tree/Sub/c.txt", "c"}});
}

TEST_F(ZipEdit, ABatchOnSeveralThreadsAppendsWhatOneThreadAppends) {
  Build({{"a.txt", kText}});
  WriteFile(FDir / "src/large.txt", testing::TextLines(9 << 20, 3));  // three chunks
  WriteFile(FDir / "src/tree/b.bin", kBinary);
  WriteFile(FDir / "src/tree/c/d.txt", "d\n");
  // A copy of the archive after one batch, and the batch's failure, if any.
  const auto batch = [&](unsigned threads, bool missing) {
    // Each thread count edits its own copy, so no batch sees another's entries.
    const std::string copy = FDir / ("copy" + std::to_string(threads) + ".zip");
    fs::copy_file(FArchive, copy, fs::copy_options::overwrite_existing);
    TZipReader reader;
    reader.ReadFromFile(Text(copy));
    reader.SetThreads(threads);
    const std::string message = Edit([&] {
      reader.AddToFileInBatch([&] {
        reader.AddToFileFromDisk(Text(FDir / "src/large.txt"), false, u"", u"");
        reader.AddToFileFromDirectory(Text(FDir / "src/tree"), false, u"");
        // The missing file comes before "again.txt". In the expected archive, what came before it
        // is kept and what came after is not.
        if (missing) reader.AddToFileFromDisk(Text(FDir / "src/missing.txt"), false, u"", u"");
        reader.AddToFileFromDisk(Text(FDir / "src/a.txt"), false, u"", u"again.txt");
      });
    });
    return std::pair{ReadFile(copy), message};
  };
  // With Keep false the folder parts are dropped, so "tree/c/d.txt" is stored as "d.txt". The
  // order is the order of the calls in the batch.
  const std::vector<ExpectedEntry> ahead = {{"a.txt", kText},
                                            {"large.txt", ReadFile(FDir / "src/large.txt")},
                                            {"b.bin", kBinary},
                                            {"d.txt", "d\n"}};
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing);
    const auto one = batch(1, missing);
    std::vector<ExpectedEntry> expected = ahead;
    if (!missing) expected.push_back({"again.txt", kText});
    testing::ExpectToolsAccept(FDir / "copy1.zip", expected);
    EXPECT_EQ(one.second,
              missing ? "File not found - " + (FDir / "src/missing.txt") : "(no exception)");
    for (const unsigned threads : {2u, 8u}) {
      const auto several = batch(threads, missing);
      // Two and eight threads must give byte for byte the archive and the message that one thread
      // gives.
      EXPECT_TRUE(several.first == one.first) << threads;
      EXPECT_EQ(several.second, one.second);
    }
  }
}

TEST_F(ZipEdit, ABatchReadsTheArchiveItselfAsTheEntriesAheadLeftIt) {
  Build({{"a.txt", "a"}});
  FReader.SetThreads(2);
  FReader.AddToFileInBatch([&] {
    FReader.AddToFileFromDisk(Text(FDir / "src/a.txt"), false, u"", u"again.txt");
    // The archive adds itself. The copy it stores must hold the entries as the earlier addition in
    // the batch left them.
    FReader.AddToFileFromDisk(Text(FArchive), false, u"", u"");
  });
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "again.txt", "a.zip"}));
  WriteFile(FDir / "inner.zip", Extracted(2));
  testing::ExpectPythonReads(FDir / "inner.zip", {{"a.txt", "a"}, {"again.txt", "a"}});
}

TEST_F(ZipEdit, TempFileNameCarriesTheCompressedDataAndNeverStays) {
  Build({{"a.txt", "a"}});
  // Compressed data goes through this scratch file, which must be gone once the append and the
  // delete are done.
  FReader.SetTempFileName(Text(FDir / "scratch"));
  Append(kBinary, u"b.bin");
  FReader.DeleteFromFile(0);
  EXPECT_EQ(Names(), std::vector<std::string>{"b.bin"});
  EXPECT_EQ(Extracted(0), kBinary);
  ExpectNothingBeside();

  const std::string before = ReadFile(FArchive);
  // The scratch folder does not exist, so creating the scratch file fails, and the archive keeps
  // its bytes.
  FReader.SetTempFileName(Text(FDir / "missing/scratch"));
  EXPECT_EQ(Edit([&] { Append("c", u"c.txt"); }), "Error creating temporary file.");
  EXPECT_EQ(ReadFile(FArchive), before);
  ExpectNothingBeside();
}

TEST_F(ZipEdit, AFailedEditLeavesTheArchiveAndTheReaderAsTheyWere) {
  Build({{"a.txt", kText}, {"b.bin", kBinary}});
  const std::string before = ReadFile(FArchive);
  // An unreadable source: the stream's own error.
  struct Unreadable : Stream {
    int64_t Read(void*, int64_t) override { throw EStreamError("Cannot read file \"src\"."); }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, SeekOrigin) override { return 0; }
    void SetSize(int64_t) override {}
  } unreadable;
  EXPECT_EQ(testing::MessageOf<EStreamError>(
                [&] { FReader.AddToFileFromStream(unreadable, u"x", false, u"", u""); }),
            "Cannot read file \"src\".");
  // Another editor at work.
  {
    // The lock is held only inside this block. Once it is released at the closing brace, the
    // delete further down succeeds.
    TEditLock other(Text(FArchive));
    EXPECT_EQ(Edit([&] { FReader.DeleteFromFile(0); }),
              "Error editing zip file - the archive is being edited by someone else.");
    EXPECT_EQ(Edit([&] { Append("x", u"x.txt"); }),
              "Error editing zip file - the archive is being edited by someone else.");
  }
  EXPECT_EQ(ReadFile(FArchive), before);
  ExpectNothingBeside();
  // The reader still reads what it loaded.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.bin"}));
  EXPECT_EQ(Extracted(1), kBinary);
  FReader.DeleteFromFile(1);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(ZipEdit, TwoEditorsOfOneArchiveLoseNothing) {
  Build({{"a.txt", "a"}, {"b.txt", "b"}});
  TZipReader second;
  second.ReadFromFile(Text(FArchive));
  // The first editor appends through FReader, while `second` still holds the archive as it was
  // loaded before that.
  Append("first", u"first.txt");
  // The second editor loaded the archive before the first one changed it.
  const std::string edited = ReadFile(FArchive);
  const char* changed = "Error editing zip file - the archive has changed since it was loaded.";
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { second.DeleteFromFile(0); }), changed);
  MemoryStream source;
  EXPECT_EQ(testing::MessageOf<EZipError>(
                [&] { second.AddToFileFromStream(source, u"second.txt", false, u"", u""); }),
            changed);
  EXPECT_EQ(ReadFile(FArchive), edited);
  // Loaded again, it edits what the first left.
  second.ReadFromFile(Text(FArchive));
  second.AddToFileFromStream(source, u"second.txt", false, u"", u"");
  EXPECT_EQ(second.Count(), 4);
  testing::ExpectToolsAccept(
      FArchive, {{"a.txt", "a"}, {"b.txt", "b"}, {"first.txt", "first"}, {"second.txt", ""}});

  // A change in place, same size, is a change too.
  Build({{"a.txt", "a"}, {"b.txt", "b"}});
  std::string bytes = ReadFile(FArchive);
  {
    std::FILE* file = std::fopen(FArchive.c_str(), "r+b");
    // The byte written is the file's own first byte, so the content stays the same.
    std::fwrite(bytes.data(), 1, 1, file);
    std::fclose(file);
  }
  // The modification time is then set to now. The loaded state must count as stale although the
  // bytes match.
  struct timespec later[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::utimensat(AT_FDCWD, FArchive.c_str(), later, 0);
  EXPECT_EQ(Edit([&] { FReader.DeleteFromFile(0); }), changed);
}

TEST_F(ZipEdit, EditsWriteThroughALinkAndKeepThePermissionBits) {
  Build({{"a.txt", "a"}, {"b.txt", "b"}});
  fs::create_directories(FDir / "site");
  ::chmod(FArchive.c_str(), 0640);
  fs::create_symlink(FArchive, FDir / "site/link.zip");
  TZipReader reader;
  reader.ReadFromFile(Text(FDir / "site/link.zip"));
  reader.DeleteFromFile(0);
  // The link stays a link, and the file it points to is what loses an entry.
  EXPECT_TRUE(fs::is_symlink(FDir / "site/link.zip"));
  EXPECT_EQ(ReadLayout(ReadFile(FArchive)).Entries.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(FArchive.c_str(), &info), 0);
  // The rewritten file keeps mode 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The reader still names the archive by the link's path.
  EXPECT_EQ(reader.FileName(), Text(FDir / "site/link.zip"));
  // The folder holding the link goes, so that only the archive remains beside.
  fs::remove_all(FDir / "site");
  ExpectNothingBeside();
}

TEST_F(ZipEdit, AFullDiskLeavesTheArchiveWhole) {
  Build({{"a.txt", kText}, {"b.bin", kBinary}});
  const std::string before = ReadFile(FArchive);
  const std::string big = testing::PseudoRandomBytes(200000, 9);
  // A child process whose files may not grow past 64 KiB stands for a full disk.
  const std::string report = FDir / "report";
  // The child reports through a file, because it ends with _exit and its own checks would not
  // reach the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes past 64 KiB fail in the child. With SIGXFSZ ignored, an oversized write fails with
    // EFBIG instead of killing the process.
    struct rlimit limit {
      65536, 65536
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    std::string message = "(no exception)";
    try {
      Append(big, u"big.bin");
    } catch (const std::exception& error) {
      message = error.what();
    }
    std::FILE* file = std::fopen(report.c_str(), "w");
    std::fputs(message.c_str(), file);
    std::fclose(file);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string message = ReadFile(report);
  // The failure is expected on writing the archive itself, ending in the system's text for EFBIG.
  EXPECT_TRUE(message.starts_with("Cannot write file \"" + FArchive + ".")) << message;
  EXPECT_TRUE(message.ends_with("File too large")) << message;
  fs::remove(report);
  // Although a write failed part way, the archive keeps every byte it had.
  EXPECT_EQ(ReadFile(FArchive), before);
  ExpectNothingBeside();
}

TEST_F(ZipEdit, NamesAndCommentsOfKeptEntriesKeepTheirStoredBytes) {
  // Windows-1252 bytes, which are no UTF-8, in a name and a comment.
  CraftedArchive archive;
  // 0xE9 is é in Windows-1252.
  archive.Entries.push_back({.Name = "caf\xE9.txt", .Content = "x", .Comment = "r\xE9sum\xE9"});
  archive.Entries.push_back({.Name = "gone.txt", .Content = "y"});
  WriteFile(FArchive, archive.Build());
  FReader.ReadFromFile(Text(FArchive));
  // The reader shows the name decoded: é as the UTF-8 bytes C3 A9.
  EXPECT_EQ(Names()[0], "caf\xC3\xA9.txt");
  FReader.DeleteFromFile(1);
  Append("z", u"new.txt");
  const ArchiveLayout layout = ReadLayout(ReadFile(FArchive));
  ASSERT_EQ(layout.Entries.size(), 2u);
  // After a delete and an append, the kept entry's name still holds its single 0xE9 byte. Its
  // comment is still 6 bytes long.
  EXPECT_EQ(layout.Entries[0].Name, "caf\xE9.txt");
  EXPECT_EQ(layout.Entries[0].CommentLength, 6);
  EXPECT_EQ(FReader.FileProperties(0).FileComment, u"r\u00E9sum\u00E9");
  // FileComment holds the decoded comment and FileCommentBytes the bytes as stored.
  EXPECT_EQ(FReader.FileProperties(0).FileCommentBytes, "r\xE9sum\xE9");
  testing::ExpectUnzipAccepts(FArchive);
}

TEST_F(ZipEdit, BlocksAreMeasuredFromEachEntrysOwnHeaderAndDescriptor) {
  // Local extra fields that differ from the central ones and from entry to entry, and data
  // descriptors with and without their signature.
  CraftedArchive archive;
  archive.Entries.push_back({.Name = "a.txt", .Content = kText, .LocalExtra = std::string(9, 'x')});
  archive.Entries.push_back({.Name = "b.txt", .Content = "b", .DataDescriptor = true});
  archive.Entries.push_back(
      {.Name = "c.txt", .Content = "c", .CentralExtra = std::string(4, '\0')});
  std::string bytes = archive.Build();
  WriteFile(FArchive, bytes);
  FReader.ReadFromFile(Text(FArchive));
  // Removing the first entry makes the next two blocks move. Each is measured from its own local
  // header and, for "b.txt", its descriptor.
  FReader.DeleteFromFile(0);
  testing::ExpectToolsAccept(FArchive, {{"b.txt", "b"}, {"c.txt", "c"}});
  Append("d", u"d.txt");
  testing::ExpectToolsAccept(FArchive, {{"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}});
  // Index 2 goes before index 1, so "b.txt" is left.
  FReader.DeleteFromFile(2);
  FReader.DeleteFromFile(1);
  testing::ExpectToolsAccept(FArchive, {{"b.txt", "b"}});
}

TEST_F(ZipEdit, BlocksThatCannotBeMeasuredAreRefusedAndNothingChanges) {
  struct Case {
    const char* What;
    CraftedEntry Entry;
  };
  const Case cases[] = {
      {"local size differs",
       {.Name = "x.txt", .Content = kText, .LocalCompressedSize = 0x7FFFFFFF}},
      // The central size is one short, so no descriptor follows where it says the data ends.
      {"descriptor misplaced",
       {.Name = "x.txt",
        .Content = kText,
        .CompressedSize = uint32_t(testing::Deflate(kText).size() - 1),
        .DataDescriptor = true}},
      {"no local header", {.Name = "x.txt", .Content = kText, .Offset = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CraftedArchive archive;
    archive.Entries.push_back({.Name = "keep.txt", .Content = "k"});
    archive.Entries.push_back(c.Entry);
    const std::string bytes = archive.Build();
    WriteFile(FArchive, bytes);
    TZipReader reader;
    // Only the last case sets an offset.
    if (c.Entry.Offset) {
      // An offset inside another entry's block is refused already when the archive is read.
      EXPECT_EQ(testing::MessageOf<EZipError>([&] { reader.ReadFromFile(Text(FArchive)); }),
                "Error reading zip file - entries overlap one another (possible zip bomb).");
      continue;
    }
    reader.ReadFromFile(Text(FArchive));
    ASSERT_EQ(reader.Count(), 2);
    const std::string refused = "Error editing zip file - the data of x.txt cannot be measured.";
    // Deleting the other entry and appending are both refused with the message that names "x.txt".
    // The file, the count and the folder stay as they were.
    EXPECT_EQ(Edit([&] { reader.DeleteFromFile(0); }), refused);
    MemoryStream source;
    EXPECT_EQ(Edit([&] { reader.AddToFileFromStream(source, u"n", false, u"", u""); }), refused);
    EXPECT_EQ(ReadFile(FArchive), bytes);
    EXPECT_EQ(reader.Count(), 2);
    ExpectNothingBeside();
    // The entry that cannot be measured can still be deleted: its own block is not copied.
    reader.DeleteFromFile(1);
    EXPECT_EQ(reader.Count(), 1);
  }
}

}  // namespace
}  // namespace vorlanth
