// File-system rules: attributes, DOS times, sorted listings, sharing modes, file moves.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "tests/common/testing.h"

namespace vorlanth {
namespace {

using testing::TempDir;
using testing::WriteFile;

// timegm reads the fields as UTC, whatever TZ holds. tm_year counts from 1900 and tm_mon from 0.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// A regular file gets faArchive; a leading "." adds faHidden, and mode 0444 adds faReadOnly. A
// directory gets faDirectory alone, even when spelt with a trailing "/". A missing path gives
// nullopt rather than a value.
TEST(Attributes, WindowsValuesFromPosixModes) {
  TempDir dir;
  WriteFile(dir / "plain.txt", "x");
  WriteFile(dir / ".hidden", "x");
  WriteFile(dir / "locked.txt", "x");
  chmod((dir / "locked.txt").c_str(), 0444);
  mkdir((dir / "sub").c_str(), 0755);

  EXPECT_EQ(GetFileAttributes(Text(dir / "plain.txt")), faArchive);
  EXPECT_EQ(GetFileAttributes(Text(dir / ".hidden")), faArchive | faHidden);
  EXPECT_EQ(GetFileAttributes(Text(dir / "locked.txt")), faArchive | faReadOnly);
  EXPECT_EQ(GetFileAttributes(Text(dir / "sub")), faDirectory);
  EXPECT_EQ(GetFileAttributes(Text(dir / "sub/")), faDirectory);
  EXPECT_EQ(GetFileAttributes(Text(dir / "missing")), std::nullopt);
  // "\" separates like "/".
  EXPECT_EQ(GetFileAttributes(Text(dir.Path() + "\\plain.txt")), faArchive);
}

// Links are followed, so a dangling link is not an existing file, and neither is a directory or an
// empty path.
TEST(Attributes, ExistingFileFollowsLinksAndExcludesDirectories) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  mkdir((dir / "d").c_str(), 0755);
  symlink((dir / "f").c_str(), (dir / "link").c_str());
  symlink((dir / "gone").c_str(), (dir / "dangling").c_str());
  EXPECT_TRUE(IsExistingFile(Text(dir / "f")));
  EXPECT_TRUE(IsExistingFile(Text(dir / "link")));
  EXPECT_FALSE(IsExistingFile(Text(dir / "dangling")));
  EXPECT_FALSE(IsExistingFile(Text(dir / "d")));
  EXPECT_FALSE(IsExistingFile(u""));
  EXPECT_TRUE(DirectoryExists(Text(dir / "d")));
}

// The time word holds the hour in bits 11 to 15, the minute in bits 5 to 10 and seconds / 2 in
// bits 0 to 4. So 59 seconds is stored as 29 and reads back as 58. The date word holds year - 1980
// in bits 9 to 15 (2010 gives 30), the month in bits 5 to 8 and the day in bits 0 to 4.
TEST(DosTime, ConvertsUtcAndRoundsOddSecondsDown) {
  DosDateTime dos = ToDosDateTime(Utc(2010, 3, 3, 14, 37, 59));
  EXPECT_EQ(dos.Time >> 11, 14);
  EXPECT_EQ((dos.Time >> 5) & 63, 37);
  EXPECT_EQ(dos.Time & 31, 29);
  EXPECT_EQ(dos.Date >> 9, 30);
  EXPECT_EQ((dos.Date >> 5) & 15, 3);
  EXPECT_EQ(dos.Date & 31, 3);
  EXPECT_EQ(FromDosDateTime(dos), Utc(2010, 3, 3, 14, 37, 58));
}

// Times before 1980 become 1980-01-01 00:00:00. With seven year bits the last year is 1980 + 127 =
// 2107, so later times become its final even second.
TEST(DosTime, ClampsToTheRangeTheWordsHold) {
  DosDateTime early = ToDosDateTime(Utc(1970, 6, 1, 12, 0, 0));
  EXPECT_EQ(FromDosDateTime(early), Utc(1980, 1, 1, 0, 0, 0));
  DosDateTime late = ToDosDateTime(Utc(2200, 1, 1, 0, 0, 0));
  EXPECT_EQ(FromDosDateTime(late), Utc(2107, 12, 31, 23, 59, 58));
}

// Sets TZ for the scope's life and puts the previous setting back.
class TimeZoneScope {
 public:
  // The previous TZ is kept so the destructor can restore it; tzset makes the C library reread the
  // variable.
  explicit TimeZoneScope(const char* zone) {
    if (const char* previous = std::getenv("TZ")) FPrevious = previous;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZoneScope() {
    // When no previous value was recorded, TZ is removed rather than set to an empty string.
    if (FPrevious.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", FPrevious.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string FPrevious;
};

TEST(DosTime, LocalWordsFollowTheTimeZone) {
  const std::time_t moment = Utc(2003, 7, 14, 8, 5, 2);
  {
    TimeZoneScope zone("UTC-2");  // POSIX spelling of two hours east of UTC
    DosDateTime local = ToLocalDosDateTime(moment);
    // The local words are read back as if they were UTC, so two hours east shows as 10:05:02.
    EXPECT_EQ(FromDosDateTime(local), Utc(2003, 7, 14, 10, 5, 2));
  }
  TimeZoneScope zone("UTC0");
  EXPECT_EQ(FromDosDateTime(ToLocalDosDateTime(moment)), moment);
  // Epoch 0 lies before 1980 and clamps to the earliest DOS stamp.
  EXPECT_EQ(FromDosDateTime(ToLocalDosDateTime(0)), Utc(1980, 1, 1, 0, 0, 0));
}

// For a file, the stamp is its last-write time rounded down to an even second. A directory gets
// the current time even though its own times were set to 2010, and so does a missing path.
TEST(DosTime, FileTimeIsLastWriteAndDirectoriesGetNow) {
  TempDir dir;
  WriteFile(dir / "old.txt", "x");
  struct utimbuf times {
    Utc(2010, 3, 3, 14, 37, 59), Utc(2010, 3, 3, 14, 37, 59)
  };
  utime((dir / "old.txt").c_str(), &times);
  uint16_t time = 0, date = 0;
  GetFileDosDateTime(Text(dir / "old.txt"), time, date);
  EXPECT_EQ(FromDosDateTime({time, date}), Utc(2010, 3, 3, 14, 37, 58));

  utime(dir.Path().c_str(), &times);
  for (const std::string& path : {dir.Path(), dir / "missing"}) {
    const std::time_t before = std::time(nullptr);
    GetFileDosDateTime(Text(path), time, date);
    EXPECT_TRUE(testing::StampTakenBetween(time, date, before, std::time(nullptr))) << path;
  }
}

// Names are sorted case-insensitively and a folder sorts among the files. A missing folder lists
// as empty rather than failing.
TEST(Listing, SortedWithoutRegardToCase) {
  TempDir dir;
  for (const char* name : {"b.txt", "A.txt", "a2", "C", "_x", "Äpfel", "zeta"})
    WriteFile(dir / name, "x");
  mkdir((dir / "Beta").c_str(), 0755);
  std::vector<std::u16string> names;
  for (const DirectoryEntry& entry : ListDirectory(Text(dir.Path())))
    names.push_back(entry.Name);
  const std::vector<std::u16string> expected = {u"A.txt", u"a2",   u"b.txt", u"Beta",
                                                u"C",     u"zeta", u"_x",    u"Äpfel"};
  // Names compare folded to upper case, as on NTFS: "_" (0x5F) sorts after "Z" (0x5A).
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(ListDirectory(Text(dir / "missing")).empty());
}

TEST(Listing, CaseFoldIsStable) {
  EXPECT_TRUE(NameLessNoCase(u"a.txt", u"B.txt"));
  // "B" (0x42) and "b" (0x62) fold alike, so the code units decide.
  EXPECT_TRUE(NameLessNoCase(u"B", u"b"));  // equal folds keep byte order
  EXPECT_FALSE(NameLessNoCase(u"b", u"B"));
  // Folded "É" is U+00C9, which is below "Ф" at U+0424.
  EXPECT_TRUE(NameLessNoCase(u"é", u"Ф"));
}

// "*.*" and "*" match any name, while "*." matches only names without a ".". A trailing ".*" also
// matches where the name ends, and "?" matches one character or none. Matching ignores case,
// including letters beyond ASCII, and an empty mask matches nothing.
TEST(Listing, MasksMatchAsTheWindowsSearchDoes) {
  struct Case {
    const char16_t* Name;
    const char16_t* Mask;
    bool Matches;
  };
  const Case cases[] = {
      {u"report.TXT", u"*.txt", true},
      {u"a.b.txt", u"*.txt", true},
      {u"a.txt.bak", u"*.txt", false},
      {u"readme", u"*.*", true},
      {u".bashrc", u"*.*", true},
      {u"a.b.c", u"*.*", true},
      {u"readme", u"*", true},
      {u"readme", u"*.", true},
      {u"read.me", u"*.", false},
      {u"a", u"a.*", true},  // a "." before "*" also matches a name's end
      {u"ab", u"a.*", false},
      {u"a1.txt", u"a??.txt", true},  // "?" matches nothing before a "."
      {u"a123.txt", u"a??.txt", false},
      {u"ab", u"a?", true},
      {u"a", u"a?", true},
      {u"file1.zip", u"FILE?.ZIP", true},
      {u"ÉTÉ.txt", u"été.*", true},
      {u"data.zip", u"data.zip", true},
      {u"data.zip", u"data.zi", false},
      {u"x.zip", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Name) + " ~ " + ToUtf8(c.Mask));
    EXPECT_EQ(MatchesFileMask(c.Name, c.Mask), c.Matches);
  }
}

TEST(Sharing, ModesRefuseConflictingOpens) {
  TempDir dir;
  const std::u16string path = Text(dir / "f.bin");
  {
    FileStream exclusive(path, FileMode::Create, ShareMode::Exclusive);
    exclusive.WriteBuffer("keep", 4);
    // While one opener holds the file exclusively, every other open fails, whatever sharing it
    // allows.
    EXPECT_THROW(FileStream(path, FileMode::OpenRead, ShareMode::DenyWrite), EStreamError);
    // A refused create must not truncate the holder's file.
    EXPECT_THROW(FileStream(path, FileMode::Create, ShareMode::Exclusive), EStreamError);
    // Still four bytes, so the refused create truncated nothing.
    EXPECT_EQ(exclusive.Size(), 4);
    // Both sides count: an open that allows sharing still fails while another opener holds
    // the file exclusively.
    EXPECT_THROW(FileStream(path, FileMode::OpenRead, ShareMode::DenyNone), EStreamError);
  }
  {
    FileStream unrestricted(path, FileMode::OpenRead, ShareMode::DenyNone);
    // A reader that shares freely still blocks an exclusive create.
    EXPECT_THROW(FileStream(path, FileMode::Create, ShareMode::Exclusive), EStreamError);
    // A read that denies writers coexists with the earlier reader, since neither writes.
    FileStream reader(path, FileMode::OpenRead, ShareMode::DenyWrite);
  }
  FileStream reader1(path, FileMode::OpenRead, ShareMode::DenyWrite);
  FileStream reader2(path, FileMode::OpenRead, ShareMode::DenyNone);
  // With two readers open, an exclusive read-write open is refused. The file keeps its first four
  // bytes throughout.
  EXPECT_THROW(FileStream(path, FileMode::OpenReadWrite, ShareMode::Exclusive), EStreamError);
  EXPECT_EQ(testing::ReadFile(dir / "f.bin"), "keep");
}

TEST(FileOperations, RenameReplacesAndDirectoriesAreForced) {
  TempDir dir;
  WriteFile(dir / "a", "new");
  WriteFile(dir / "b", "old");
  // RenameFile replaces an existing target, and a second delete of the same name returns false.
  EXPECT_TRUE(RenameFile(Text(dir / "a"), Text(dir / "b")));
  EXPECT_EQ(testing::ReadFile(dir / "b"), "new");
  EXPECT_TRUE(DeleteFile(Text(dir / "b")));
  EXPECT_FALSE(DeleteFile(Text(dir / "b")));
  // Every missing level is created, with "\" and "/" mixed and a trailing separator allowed. The
  // call fails when a component is a regular file.
  EXPECT_TRUE(ForceDirectories(Text(dir.Path() + "\\x\\y/z\\")));
  EXPECT_TRUE(DirectoryExists(Text(dir / "x/y/z")));
  WriteFile(dir / "file", "");
  EXPECT_FALSE(ForceDirectories(Text(dir / "file/sub")));
}

}  // namespace
}  // namespace vorlanth
