// TZipWriter: layout of what it writes, stored names, directory scans, failures and limits,
// each archive also judged by unzip, Python's zipfile and 7-Zip.
#include "engine/zipwriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "platform/files.h"
#include "tests/common/testing.h"
#include "tests/engine/archive_layout.h"

namespace vorlanth {
namespace {

using testing::ArchiveLayout;
using testing::ExpectedEntry;
using testing::ReadFile;
using testing::ReadLayout;
using testing::TempDir;
using testing::WriteFile;

// Builds the archive into a memory stream through ZipStream and returns its bytes, so a test can
// read the layout without writing an output file.
std::string Built(TZipWriter& writer) {
  MemoryStream stream;
  writer.ZipStream(stream);
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Writes the archive to `path` through WriteZIPFile and returns what landed on disk, so file
// output can be compared with the memory build from Built.
std::string SaveAndRead(TZipWriter& writer, const std::string& path) {
  writer.WriteZIPFile(Text(path));
  return ReadFile(path);
}

// With no sources, both the memory build and the file build must be exactly the
// end-of-central-directory record, and DiskCount still reports one volume.
TEST(ZipWriter, EmptyListGivesTheBareEndRecord) {
  TempDir dir;
  TZipWriter writer;
  // The record is 22 bytes: its 4-byte signature, then 18 bytes of disk numbers, entry counts,
  // directory size, directory offset and comment length, all zero because nothing precedes it.
  const std::string expected = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  EXPECT_EQ(Built(writer), expected);
  EXPECT_EQ(SaveAndRead(writer, dir / "empty.zip"), expected);
  EXPECT_EQ(writer.DiskCount(), 1);
  testing::ExpectPythonReads(dir / "empty.zip", {});  // unzip -t only warns "zipfile is empty"
}

// Checks every field of each local header against its central header, and that entries, data and
// the central directory are packed end to end.
TEST(ZipWriter, LayoutOfEveryHeader) {
  TempDir dir;
  const std::string text = testing::TextLines(70000, 1);
  const std::string binary = testing::PseudoRandomBytes(5000, 2);
  WriteFile(dir / "a.txt", text);
  WriteFile(dir / "b.bin", binary);
  WriteFile(dir / "empty", "");
  TZipWriter writer;
  for (const char* name : {"a.txt", "b.bin", "empty"})
    writer.FileList().push_back(Text(dir / name));
  const std::string bytes = SaveAndRead(writer, dir / "out.zip");

  ArchiveLayout layout = ReadLayout(bytes);
  ASSERT_EQ(layout.Entries.size(), 3u);
  EXPECT_EQ(layout.ThisDisk, 0);
  EXPECT_EQ(layout.CentralDisk, 0);
  EXPECT_EQ(layout.RecordsOnDisk, 3);
  EXPECT_EQ(layout.CommentLength, 0);
  const std::string contents[] = {text, binary, ""};
  // Tracks where the next local header must start, advanced after each entry by the size that
  // entry takes.
  uint32_t expectedOffset = 0;
  for (size_t i = 0; i < 3; ++i) {
    const testing::LayoutEntry& e = layout.Entries[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(e.Offset, expectedOffset);  // entries follow one another without gaps
    EXPECT_EQ(e.VersionMadeBy, 0x0B14);   // host 11 (NTFS), version 2.0
    EXPECT_EQ(e.VersionNeeded, 20);
    EXPECT_EQ(e.LocalVersionNeeded, 20);
    EXPECT_EQ(e.Method, 8);
    EXPECT_EQ(e.LocalMethod, 8);
    EXPECT_EQ(e.Flags, 0);
    EXPECT_EQ(e.LocalFlags, 0);
    EXPECT_EQ(e.LocalExtraLength, 0);
    EXPECT_EQ(e.ExtraLength, 0);
    EXPECT_EQ(e.CommentLength, 0);
    EXPECT_EQ(e.Disk, 0);
    EXPECT_EQ(e.LocalName, e.Name);
    EXPECT_EQ(e.LocalCrc, e.Crc);
    EXPECT_EQ(e.LocalTime, e.Time);
    EXPECT_EQ(e.LocalDate, e.Date);
    EXPECT_EQ(e.LocalCompressedSize, e.CompressedSize);
    EXPECT_EQ(e.LocalUncompressedSize, e.UncompressedSize);
    EXPECT_EQ(e.Crc, testing::Crc32(contents[i]));
    EXPECT_EQ(e.Content, contents[i]);
    EXPECT_EQ(e.ExternalAttr, faArchive);
    // A local header is 30 fixed bytes plus the name; extra fields are checked to be empty and
    // flags to be zero, so no data descriptor follows the data. For a.txt at offset 0 the data
    // starts at 35, and b.bin's header starts at 35 plus a.txt's compressed size.
    expectedOffset = e.Offset + 30 + uint32_t(e.Name.size()) + e.CompressedSize;
  }
  // The central directory must begin right after the last entry's data, with no gap or trailer
  // between.
  EXPECT_EQ(layout.CentralOffset, expectedOffset);
  // Internal attribute 1 marks an entry as text: a.txt holds text lines, while b.bin's
  // pseudo-random bytes are counted as binary.
  EXPECT_EQ(layout.Entries[0].InternalAttr, 1);
  EXPECT_EQ(layout.Entries[1].InternalAttr, 0);
  // An empty file: the two deflate bytes 03 00, CRC 0, counted as text.
  EXPECT_EQ(layout.Entries[2].CompressedData, std::string("\x03\x00", 2));
  EXPECT_EQ(layout.Entries[2].Crc, 0u);
  EXPECT_EQ(layout.Entries[2].InternalAttr, 1);

  testing::ExpectToolsAccept(dir / "out.zip", {{"a.txt", text}, {"b.bin", binary}, {"empty", ""}});
  EXPECT_EQ(Built(writer), bytes);  // memory and file builds agree
}

// The stored DOS stamp must come from the file's modification time read in UTC, not in local time.
TEST(ZipWriter, EntryTimeIsTheFilesLastWriteTimeInUtc) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  struct utimbuf times {
    1267627079, 1267627079
  };  // 2010-03-03 14:37:59 UTC
  // utime sets both the access and the modification time to the same value.
  utime((dir / "f").c_str(), &times);
  TZipWriter writer;
  writer.FileList().push_back(Text(dir / "f"));
  ArchiveLayout layout = ReadLayout(Built(writer));
  ASSERT_EQ(layout.Entries.size(), 1u);
  // DOS time packs the hour above bit 11, the minute above bit 5 and the seconds halved in the low
  // five bits, so 59 seconds are stored as 29.
  EXPECT_EQ(layout.Entries[0].Time, 14 << 11 | 37 << 5 | 29);
  // DOS date packs years since 1980 above bit 9, then the month above bit 5, then the day.
  EXPECT_EQ(layout.Entries[0].Date, 30 << 9 | 3 << 5 | 3);
}

// One stored-name case: the bytes always come from one real file, while NameSource is given only
// as the alternative name, so drive letters and roots never need to exist.
struct NameCase {
  bool KeepDirInfo;
  const char16_t* PathRoot;
  const char16_t* NameSource;
  const char* Stored;
};

TEST(ZipWriter, StoredNamesFollowTheDriveAndRootRules) {
  // Drive letters and UNC server and share prefixes are dropped, backslashes become slashes, and
  // PathRoot is stripped only as a leading match; a root that still carries its drive letter, as
  // in the third case, strips nothing.
  const NameCase cases[] = {
      {false, u"", u"C:\\data\\sub\\a.txt", "a.txt"},
      {true, u"\\data", u"C:\\data\\sub\\a.txt", "sub/a.txt"},
      {true, u"C:\\data", u"C:\\data\\sub\\a.txt", "data/sub/a.txt"},
      {true, u"DATA", u"data\\x.txt", "x.txt"},
      {true, u"", u"\\\\srv\\pub\\data\\a.txt", "data/a.txt"},
      {true, u"data", u"\\\\srv\\pub\\data\\a.txt", "a.txt"},
      {true, u"", u"/srv/files/a.txt", "srv/files/a.txt"},
      {true, u"/srv/files", u"/srv/files/a.txt", "a.txt"},
      {true, u"/SRV/files/", u"/srv/files/sub/a.txt", "sub/a.txt"},
      {true, u"", u"\\data\\a.txt", "data/a.txt"},
      {true, u"", u"relative/dir/a.txt", "relative/dir/a.txt"},
      {true, u"", u"C:a.txt", "a.txt"},
      {false, u"", u"reports\\2024\\q1.txt", "q1.txt"},
      {true, u"", u"reports\\2024\\q1.txt", "reports/2024/q1.txt"},
      {false, u"", u"D:name.txt", "name.txt"},
      {false, u"", u"/srv/files/a.txt", "a.txt"},
      {true, u"ü/", u"ü/Ü/x", "Ü/x"},  // only ASCII letters ignore case
      {true, u"ü/", u"Ü/ü/x", "Ü/ü/x"},
      // Doubled separators after the drive or the root do not make the name absolute.
      {true, u"data", u"data\\\\x.txt", "x.txt"},
      {true, u"", u"C:\\\\x.txt", "x.txt"},
      {true, u"", u"\\\\srv\\pub\\\\x.txt", "x.txt"},
  };
  TempDir dir;
  WriteFile(dir / "f", "x");
  // A fresh writer for each case, so no setting or list carries over from the case before.
  for (const NameCase& c : cases) {
    TZipWriter writer;
    writer.SetKeepDirInfo(c.KeepDirInfo);
    writer.SetPathRoot(c.PathRoot);
    writer.FileList().push_back(Text(dir / "f"));
    // The alternative list gives the stored name of the source at the same position.
    writer.AltFileList().push_back(c.NameSource);
    ArchiveLayout layout = ReadLayout(Built(writer));
    ASSERT_EQ(layout.Entries.size(), 1u);
    EXPECT_EQ(layout.Entries[0].Name, c.Stored) << ToUtf8(c.NameSource);
  }
}

TEST(ZipWriter, FolderEntriesWithoutPathInfoKeepTheirOwnName) {
  struct FolderCase {
    bool KeepDirInfo;
    const char16_t* PathRoot;
    const char16_t* Source;
    const char16_t* AltName;  // nullptr: none
    const char* Stored;
  };
  // A trailing separator marks a folder entry; without kept paths only its last component is
  // stored, with a single trailing slash even when the source ends in two. An alternative name is
  // reduced the same way, and one without a trailing slash is stored as given.
  const FolderCase cases[] = {
      {false, u"", u"/srv/files/reports/", nullptr, "reports/"},
      {false, u"", u"reports//", nullptr, "reports/"},
      {false, u"", u"C:\\data\\reports\\", nullptr, "reports/"},
      {false, u"", u"C:reports\\", nullptr, "reports/"},
      {false, u"", u"\\\\srv\\pub\\", nullptr, "pub/"},
      {false, u"/srv/files", u"/srv/files/reports/", nullptr, "reports/"},
      {false, u"", u"/srv/files/Grüße/", nullptr,
       "Gr\xC3\xBC\xC3\x9F"
       "e/"},
      {false, u"", u"/srv/files/reports/", u"Quarterly", "Quarterly"},
      {false, u"", u"/srv/files/reports/", u"archive/2024/", "2024/"},
      {false, u"", u"/srv/files/reports/", u"archive\\2024\\", "2024/"},
      {true, u"", u"/srv/files/reports/", nullptr, "srv/files/reports/"},
      {true, u"/srv/files", u"/srv/files/reports/", nullptr, "reports/"},
      {true, u"", u"/srv/files/reports/", u"archive/2024/", "archive/2024/"},
  };
  for (const FolderCase& c : cases) {
    TZipWriter writer;
    writer.SetKeepDirInfo(c.KeepDirInfo);
    writer.SetPathRoot(c.PathRoot);
    writer.FileList().push_back(c.Source);  // not checked for existence
    if (c.AltName) writer.AltFileList().push_back(c.AltName);
    ArchiveLayout layout = ReadLayout(Built(writer));
    ASSERT_EQ(layout.Entries.size(), 1u);
    EXPECT_EQ(layout.Entries[0].Name, c.Stored) << ToUtf8(c.Source);
  }
}

TEST(ZipWriter, FolderEntryWithoutANameOfItsOwnIsRefused) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  TZipWriter writer;
  writer.FileList().push_back(Text(dir / "a.txt"));
  writer.WriteZIPFile(Text(dir / "out.zip"));
  const std::string before = ReadFile(dir / "out.zip");
  // Each source here has no last component to store as a folder name: bare roots, drive roots, or
  // a path that ends in "." or "..".
  for (const char16_t* source :
       {u"/", u"\\", u"//", u"C:\\", u"C:/", u"reports/./", u"reports/../"}) {
    writer.FileList().push_back(source);
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "out.zip")); }),
              "No folder name to store for " + ToUtf8(source));
    // Removes the refused source again, so each case is tried alone against the list that built
    // `before`.
    writer.FileList().pop_back();
  }
  // Every refused build leaves the earlier output byte for byte as it was.
  EXPECT_EQ(ReadFile(dir / "out.zip"), before);
  // A name given for it is used instead.
  writer.FileList().push_back(u"/");
  // Names go by position: a.txt keeps its own name and "/" becomes the second entry "top/".
  writer.AltFileList() = {u"a.txt", u"top/"};
  EXPECT_EQ(ReadLayout(Built(writer)).Entries[1].Name, "top/");
}

// Folder entries stored without their path, including one given with a doubled trailing separator,
// must still be read by unzip and Python as empty folders.
TEST(ZipWriter, FolderEntriesWithoutPathInfoPassTheTools) {
  TempDir dir;
  WriteFile(dir / "files/reports/q1.txt", "first quarter");
  mkdir((dir / "files/empty").c_str(), 0755);
  TZipWriter writer;
  writer.FileList() = {Text(dir / "files/reports/"), Text(dir / "files/reports/q1.txt"),
                       Text(dir / "files/empty//")};
  writer.WriteZIPFile(Text(dir / "folders.zip"));
  testing::ExpectUnzipAccepts(dir / "folders.zip");
  testing::ExpectPythonReads(dir / "folders.zip",
                             {{"reports/", ""}, {"q1.txt", "first quarter"}, {"empty/", ""}});
}

TEST(ZipWriter, PathRootIsNormalisedWhenSet) {
  // Slashes become backslashes and a leading separator is dropped; "/docs/2024" and "C:\\data"
  // gain a trailing backslash while the single letter "x" does not, and a root of only separators
  // becomes one backslash.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"/docs/2024", u"docs\\2024\\"},
      {u"C:\\data", u"C:\\data\\"},
      {u"data\\", u"data\\"},
      {u"x", u"x"},
      {u"/", u"\\"},
      {u"", u""},
      {u"//", u"\\"},
  };
  // One writer is reused, so each SetPathRoot must replace the earlier root rather than build on
  // it.
  TZipWriter writer;
  for (auto [given, stored] : cases) {
    writer.SetPathRoot(given);
    EXPECT_EQ(writer.PathRoot(), stored) << ToUtf8(given);
  }
}

// The alternative list is shorter than the source list: only the first source is renamed, the rest
// keep their own names, and the source listed twice yields two entries.
TEST(ZipWriter, AlternativeNamesGoToSourcesByPositionAndDuplicatesStay) {
  TempDir dir;
  for (const char* name : {"a", "b", "c"})
    WriteFile(dir / name, name);
  TZipWriter writer;
  for (const char* name : {"a", "b", "c", "b"})
    writer.FileList().push_back(Text(dir / name));
  writer.AltFileList().push_back(u"first.txt");
  writer.WriteZIPFile(Text(dir / "x.zip"));
  testing::ExpectToolsAccept(dir / "x.zip",
                             {{"first.txt", "a"}, {"b", "b"}, {"c", "c"}, {"b", "b"}});
}

// A single non-ASCII name sets bit 11 (2048), the UTF-8 flag, in both headers of every entry, the
// plain ASCII one included.
TEST(ZipWriter, OneNonAsciiNameSetsTheUtf8FlagInEveryHeader) {
  TempDir dir;
  WriteFile(dir / "a.txt", "plain");
  WriteFile(dir / "b.txt", "other");
  TZipWriter writer;
  writer.FileList().push_back(Text(dir / "a.txt"));
  writer.FileList().push_back(Text(dir / "b.txt"));
  writer.AltFileList() = {u"a.txt", u"Grüße.txt"};
  writer.WriteZIPFile(Text(dir / "u.zip"));
  ArchiveLayout layout = ReadLayout(ReadFile(dir / "u.zip"));
  ASSERT_EQ(layout.Entries.size(), 2u);
  for (const testing::LayoutEntry& e : layout.Entries) {
    EXPECT_EQ(e.Flags, 2048) << e.Name;
    EXPECT_EQ(e.LocalFlags, 2048) << e.Name;
  }
  EXPECT_EQ(layout.Entries[1].Name,
            "Gr\xC3\xBC\xC3\x9F"
            "e.txt");
  // "ü" and "ß" take two bytes each in UTF-8, so the nine characters of the name are stored as 11
  // bytes.
  EXPECT_EQ(layout.Entries[1].Name.size(), 11u);
  testing::ExpectToolsAccept(dir / "u.zip", {{"a.txt", "plain"},
                                             {"Gr\xC3\xBC\xC3\x9F"
                                              "e.txt",
                                              "other"}});
}

TEST(ZipWriter, TextTestLooksAtTheFirst200Bytes) {
  // A NUL as byte 201 is past the bytes looked at, so that entry stays text, while a NUL as byte
  // 200 makes it binary. A tab or a byte of 0x80 also makes an entry binary, while CR, LF, DEL and
  // empty content leave it text.
  const std::pair<std::string, uint16_t> cases[] = {
      {std::string(200, 'a') + std::string(1, '\0'), 1},
      {std::string(199, 'a') + std::string(1, '\0'), 0},
      {"\tindented", 0},
      {"line\r\nline\n", 1},
      {"del\x7f", 1},
      {"high\x80", 0},
      {"", 1},
  };
  TempDir dir;
  TZipWriter writer;
  // Each case is written to its own file and all go into one archive, so entry i answers for case
  // i.
  for (size_t i = 0; i < std::size(cases); ++i) {
    WriteFile(dir / std::to_string(i), cases[i].first);
    writer.FileList().push_back(Text(dir / std::to_string(i)));
  }
  ArchiveLayout layout = ReadLayout(Built(writer));
  ASSERT_EQ(layout.Entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(layout.Entries[i].InternalAttr, cases[i].second) << i;
}

// Folder entries carry only the empty deflate stream, the directory attribute and the time of the
// build, whether or not the folder exists.
TEST(ZipWriter, DirectoryEntriesHaveNoDataAndTheDirectoryAttribute) {
  TempDir dir;
  mkdir((dir / "data").c_str(), 0755);
  mkdir((dir / "data/empty").c_str(), 0755);
  for (bool keep : {true, false}) {
    TZipWriter writer;
    writer.SetKeepDirInfo(keep);
    writer.SetPathRoot(Text(dir / "data"));
    writer.FileList().push_back(Text(dir / "data/empty/"));
    // A Windows path under a POSIX root: the root does not match, so with kept paths only the
    // drive is dropped and "data/gone/" is stored.
    writer.FileList().push_back(u"C:\\data\\gone\\");  // not checked for existence
    // The stamp is bracketed by the clock read before and after the build, because a folder entry
    // takes the current time rather than any file time.
    const std::time_t before = std::time(nullptr);
    const std::string bytes = Built(writer);
    const std::time_t after = std::time(nullptr);
    ArchiveLayout layout = ReadLayout(bytes);
    ASSERT_EQ(layout.Entries.size(), 2u);
    EXPECT_EQ(layout.Entries[0].Name, "empty/");
    EXPECT_EQ(layout.Entries[1].Name, keep ? "data/gone/" : "gone/");
    for (const testing::LayoutEntry& e : layout.Entries) {
      EXPECT_EQ(e.Method, 8);
      // Two bytes is the deflate stream of empty input, the same bytes an empty file gets.
      EXPECT_EQ(e.CompressedSize, 2u);
      EXPECT_EQ(e.UncompressedSize, 0u);
      EXPECT_EQ(e.ExternalAttr & faDirectory, faDirectory);
      EXPECT_TRUE(testing::StampTakenBetween(e.Time, e.Date, before, after));
    }
  }
}

// AddZipDirectory lists every file recursively, hidden ones included, sorted without regard to
// case, and returns how many sources it added.
TEST(ZipWriter, AddZipDirectoryWalksTheTreeInCaseInsensitiveOrder) {
  TempDir dir;
  WriteFile(dir / "tree/b.txt", "b");
  WriteFile(dir / "tree/A.txt", "A");
  WriteFile(dir / "tree/.hidden", "h");
  WriteFile(dir / "tree/Sub/z.txt", "z");
  WriteFile(dir / "tree/c.txt", "c");
  mkdir((dir / "tree/Sub/empty").c_str(), 0755);
  for (bool keep : {false, true}) {
    TZipWriter writer;
    writer.SetKeepDirInfo(keep);
    // Four top-level files and Sub/z.txt make five; kept paths add the empty subfolder as a sixth
    // source.
    EXPECT_EQ(writer.AddZipDirectory(Text(dir / "tree")), keep ? 6 : 5);
    std::vector<std::u16string> expected;
    // The listed sources use backslashes, with a trailing backslash on folder entries.
    const std::u16string base = ReplaceAll(Text(dir / "tree"), u'/', u'\\') + u"\\";
    for (const char16_t* name : {u".hidden", u"A.txt", u"b.txt", u"c.txt"})
      expected.push_back(base + name);
    if (keep) expected.push_back(base + u"Sub\\empty\\");
    expected.push_back(base + u"Sub\\z.txt");
    EXPECT_EQ(writer.FileList(), expected);
  }
  TZipWriter writer;
  // A missing directory and an empty name both add nothing and return 0.
  EXPECT_EQ(writer.AddZipDirectory(Text(dir / "missing")), 0);
  EXPECT_EQ(writer.AddZipDirectory(u""), 0);
  EXPECT_TRUE(writer.FileList().empty());
}

// A directory whose only content is an empty subfolder contributes a source only when paths are
// kept, and its trailing slash is accepted.
TEST(ZipWriter, AddZipDirectoryCountsAnEmptySubdirectoryOnlyWhenKeepingPaths) {
  TempDir dir;
  mkdir((dir / "only").c_str(), 0755);
  mkdir((dir / "only/empty").c_str(), 0755);
  TZipWriter writer;
  EXPECT_EQ(writer.AddZipDirectory(Text(dir / "only/")), 0);
  writer.SetKeepDirInfo(true);
  EXPECT_EQ(writer.AddZipDirectory(Text(dir / "only/")), 1);
}

// A link back to the tree itself is not walked again, while a link to another directory is
// followed into it.
TEST(ZipWriter, AddZipDirectoryFollowsLinksButNotInCycles) {
  TempDir dir;
  WriteFile(dir / "tree/f.txt", "f");
  WriteFile(dir / "other/g.txt", "g");
  symlink((dir / "tree").c_str(), (dir / "tree/loop").c_str());
  symlink((dir / "other").c_str(), (dir / "tree/other").c_str());
  TZipWriter writer;
  EXPECT_EQ(writer.AddZipDirectory(Text(dir / "tree")), 2);  // f.txt and other/g.txt
}

// With the root at the temporary directory, every stored name begins with "site/", and the large
// random file gives an entry whose data is far larger than the others.
TEST(ZipWriter, TreeArchiveWithKeptPathsPassesTheTools) {
  TempDir dir;
  const std::string big = testing::PseudoRandomBytes(300000, 9);
  WriteFile(dir / "site/index.html", "<html></html>");
  WriteFile(dir / "site/img/logo.bin", big);
  WriteFile(dir / "site/docs/Grüße.txt", "grüße");
  mkdir((dir / "site/empty").c_str(), 0755);
  TZipWriter writer;
  writer.SetKeepDirInfo(true);
  writer.SetPathRoot(Text(dir.Path()));
  writer.AddZipDirectory(Text(dir / "site"));
  writer.WriteZIPFile(Text(dir / "site.zip"));
  testing::ExpectToolsAccept(dir / "site.zip", {{"site/docs/Gr\xC3\xBC\xC3\x9F"
                                                 "e.txt",
                                                 "grüße"},
                                                {"site/empty/", ""},
                                                {"site/img/logo.bin", big},
                                                {"site/index.html", "<html></html>"}});
}

// The build stops at the first source that cannot be read: OnEntry fires for the good file and the
// missing one, never for the third.
TEST(ZipWriter, FirstMissingSourceEndsTheBuild) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  TZipWriter writer;
  writer.FileList() = {Text(dir / "a"), Text(dir / "missing"), Text(dir / "a")};
  size_t started = 0;
  writer.OnEntry = [&started](size_t, size_t, const ZipString&) { ++started; };
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { Built(writer); }),
            "Error reading source file: " + (dir / "missing"));
  EXPECT_EQ(started, 2u);
  // A directory given without a trailing separator is read as a file and refused.
  writer.FileList() = {Text(dir.Path())};  // a directory is not a file
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { Built(writer); }),
            "Error reading source file: " + dir.Path());
  writer.FileList() = {u""};
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { Built(writer); }), "Error reading source file: ");
}

// A failed build must not replace the existing archive nor leave any scratch or partial file
// beside it.
TEST(ZipWriter, FailedWriteKeepsTheEarlierArchiveAndLeavesNothingBeside) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(dir / "out.zip", "earlier archive");
  TZipWriter writer;
  writer.FileList() = {Text(dir / "a"), Text(dir / "missing")};
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "out.zip")); }),
            "Error reading source file: " + (dir / "missing"));
  EXPECT_EQ(ReadFile(dir / "out.zip"), "earlier archive");
  EXPECT_EQ(testing::ListNames(dir.Path()), (std::vector<std::string>{"a", "out.zip"}));

  // A target in a directory that does not exist fails when the output is created.
  writer.FileList() = {Text(dir / "a")};
  EXPECT_EQ(
      testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "no/such/dir.zip")); }),
      "Error creating file " + (dir / "no/such/dir.zip"));
}

// Writing to a symbolic link replaces the target's content while the link stays a link and the
// target keeps its 0640 permissions.
TEST(ZipWriter, OutputsWriteThroughLinksKeepPermissionsAndFailInOneWay) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(dir / "shared/real.zip", "earlier");
  ::chmod((dir / "shared/real.zip").c_str(), 0640);
  ASSERT_EQ(::symlink((dir / "shared/real.zip").c_str(), (dir / "link.zip").c_str()), 0);
  TZipWriter writer;
  writer.FileList() = {Text(dir / "a")};
  writer.WriteZIPFile(Text(dir / "link.zip"));
  const std::string whole = ReadFile(dir / "shared/real.zip");
  EXPECT_EQ(ReadLayout(whole).Entries.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "link.zip").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat((dir / "shared/real.zip").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // One volume alone goes the same way.
  writer.SetSpanDisk(true);
  writer.SetDiskSize(65536);
  WriteFile(dir / "shared/real.zip", "earlier");
  // A single volume written through the same link must equal the bytes ZipStreamDisk builds for
  // that volume, with no file left next to the target.
  writer.WriteZIPFileDisk(Text(dir / "link.zip"), 1);
  MemoryStream volume;
  writer.ZipStreamDisk(1, volume);
  EXPECT_EQ(ReadFile(dir / "shared/real.zip"),
            std::string(volume.Bytes().begin(), volume.Bytes().end()));
  EXPECT_EQ(testing::ListNames(dir / "shared"), std::vector<std::string>{"real.zip"});

  // Whatever fails in writing the output, every output reports it alike.
  ASSERT_EQ(::mkdir((dir / "folder.zip").c_str(), 0755), 0);
  for (bool span : {false, true}) {
    writer.SetSpanDisk(span);
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "folder.zip")); }),
              "Error creating file " + (dir / "folder.zip"));
    EXPECT_EQ(testing::MessageOf<EZipError>(
                  [&] { writer.WriteZIPFileDisk(Text(dir / "folder.zip"), 1); }),
              span ? "Error creating file " + (dir / "folder.zip")
                   : "Incorrect parameters to produce single disk from spanned set");
  }
  // No failure above left any file behind in the directory.
  EXPECT_EQ(testing::ListNames(dir.Path()),
            (std::vector<std::string>{"a", "folder.zip", "link.zip", "shared"}));
}

TEST(ZipWriter, TempFileNameHoldsCompressedDataAndIsAlwaysRemoved) {
  TempDir dir;
  const std::string data = testing::TextLines(200000, 4);
  WriteFile(dir / "a", data);
  TZipWriter writer;
  // The same source twice: each entry must hold its own complete deflate stream, equal to a raw
  // deflate of the whole content.
  writer.FileList() = {Text(dir / "a"), Text(dir / "a")};
  writer.SetTempFileName(Text(dir / "scratch.tmp"));
  const ArchiveLayout layout = ReadLayout(Built(writer));
  ASSERT_EQ(layout.Entries.size(), 2u);
  for (const testing::LayoutEntry& e : layout.Entries) {
    EXPECT_EQ(e.Content, data);
    EXPECT_EQ(e.Crc, testing::Crc32(data));
    // Compressed by zlib in pieces into the scratch file, one stream per entry.
    EXPECT_EQ(e.CompressedData, testing::RawDeflate(data));
  }
  // The scratch file is removed after a successful build, and again after a failed one.
  EXPECT_FALSE(testing::FileExists(dir / "scratch.tmp"));

  writer.FileList().push_back(Text(dir / "missing"));
  EXPECT_THROW(Built(writer), EZipError);
  EXPECT_FALSE(testing::FileExists(dir / "scratch.tmp"));

  // A scratch file that cannot be created fails with its own message.
  writer.SetTempFileName(Text(dir / "no/dir/scratch.tmp"));
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { Built(writer); }),
            "Error creating temporary file.");
}

// A name's length fits a 16-bit field: 65536 ASCII characters are 65536 bytes and refused, while
// 65535 are accepted.
TEST(ZipWriter, CountsBeyondTheirFieldsAreRefused) {
  TempDir dir;
  WriteFile(dir / "a", "");
  TZipWriter writer;
  writer.FileList() = {Text(dir / "a")};
  writer.AltFileList() = {std::u16string(65536, u'n')};
  EXPECT_TRUE(testing::MessageOf<EZipError>([&] {
                Built(writer);
              }).starts_with("File name too long for a zip file (more than 65535 bytes): nnn"));
  writer.AltFileList() = {std::u16string(65535, u'n')};
  EXPECT_NO_THROW(Built(writer));
}

// Without Zip64 a spanned set's entry count must fit 16 bits, and a size must fit 32; both are
// checked before any volume file is created.
TEST(ZipWriter, ASpannedSetKeepsWithinTheFieldsWithoutZip64) {
  TempDir dir;
  WriteFile(dir / "a", "");
  TZipWriter writer;
  writer.SetSpanDisk(true);
  writer.SetDiskSize(1 << 20);
  writer.FileList().assign(65536, Text(dir / "a"));
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "many.zip")); }),
            "Too many entries for a spanned zip file: 65536 sources, at most 65535.");
  EXPECT_FALSE(testing::FileExists(dir / "many.zip"));
  EXPECT_FALSE(testing::FileExists(dir / "many001.zip"));

  // A sparse file of 4 GiB is refused before anything is compressed.
  int fd = ::open((dir / "huge").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate makes a sparse file of 2 to the power 32 bytes, one byte beyond what a 32-bit size
  // field can hold.
  ASSERT_EQ(::ftruncate(fd, off_t(1) << 32), 0);
  ::close(fd);
  writer.FileList() = {Text(dir / "huge")};
  // The refusal must be the same with and without a scratch file set.
  for (const std::string& temp : {std::string(), dir / "scratch"}) {
    writer.SetTempFileName(Text(temp));
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "big.zip")); }),
              "File too large for a spanned zip file (4 GiB or more): " + (dir / "huge"));
  }
  // Neither refusal left an output volume or a scratch file behind.
  EXPECT_EQ(testing::ListNames(dir.Path()), (std::vector<std::string>{"a", "huge"}));
}

}  // namespace
}  // namespace vorlanth
