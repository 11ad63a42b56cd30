// TFileList: search patterns, the four orders, Item outside the list and the shared position.
#include "objects/filelist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/common/testing.h"

namespace vorlanth {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

// Sets both the access and the modification time of path to when. An ASSERT inside a helper
// returns only from the helper, so a failed utime marks the test failed but the caller keeps
// running.
void SetModified(const std::string& path, std::time_t when) {
  const utimbuf times{when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// Reads every name through Item, from index 0 to Count() - 1, and converts each to UTF-8, so a
// comparison checks both the order and the spelling of the names.
Names AllNames(const TFileList& list) {
  Names names;
  for (int32_t i = 0; i < list.Count(); ++i)
    names.push_back(ToUtf8(list.Item(i)));
  return names;
}

// The order is set before SetFileList because it takes effect when the list is built, as
// SortMethodAppliesToTheNextListingOnly shows. With the default stNameAsc, the names come in
// ascending name order.
Names Listed(const std::string& dirName, TxSortType order = TxSortType::stNameAsc) {
  TFileList list;
  list.SetSortMethod(order);
  list.SetFileList(Text(dirName));
  return AllNames(list);
}

// A folder of files with known last-write times (an even second, so that DOS words hold them
// exactly), a subfolder, a hidden file and a file in the subfolder.
class FileListTest : public ::testing::Test {
 protected:
  // The four files get different times: c.TXT at base, .hidden at base+100, b.txt at base+200 and
  // A.zip at base+400. Oldest first is therefore c.TXT, .hidden, b.txt, A.zip. The subfolder and
  // sub/inner.txt must stay out of any listing of the top folder.
  void SetUp() override {
    const std::time_t base = 1262304000;  // 2010-01-01 00:00:00 UTC
    Add("b.txt", base + 200);
    Add("A.zip", base + 400);
    Add("c.TXT", base);
    Add(".hidden", base + 100);
    mkdir((FDir / "sub").c_str(), 0755);
    testing::WriteFile(FDir / "sub/inner.txt", "x");
  }
  // Each file holds its own name, so no file is empty.
  void Add(const std::string& name, std::time_t modified) {
    testing::WriteFile(FDir / name, name);
    SetModified(FDir / name, modified);
  }

  TempDir FDir;
};

TEST_F(FileListTest, NameOrdersListFilesOnlyInListingOrderAndItsExactReverse) {
  const Names ascending{".hidden", "A.zip", "b.txt", "c.TXT"};
  EXPECT_EQ(Listed(FDir.Path()), ascending);
  EXPECT_EQ(Listed(FDir.Path() + "/"), ascending);
  EXPECT_EQ(Listed(FDir.Path() + "\\"), ascending);
  EXPECT_EQ(Listed(FDir.Path() + "/*"), ascending);
  EXPECT_EQ(Listed(FDir.Path(), TxSortType::stNameDesc),
            Names(ascending.rbegin(), ascending.rend()));
}

// The ascending date order follows the SetUp offsets 0, 100, 200 and 400, oldest first; the
// descending order is the reverse.
TEST_F(FileListTest, DateOrdersGoByLastWriteTime) {
  EXPECT_EQ(Listed(FDir.Path(), TxSortType::stDateAsc),
            (Names{"c.TXT", ".hidden", "b.txt", "A.zip"}));
  EXPECT_EQ(Listed(FDir.Path(), TxSortType::stDateDesc),
            (Names{"A.zip", "b.txt", ".hidden", "c.TXT"}));
}

// The three files sit at even+1, even and even+1. The expected lists only hold if all three
// compare as one stamp, as two-second DOS times do. Ties keep ascending name order (a, m, z) in
// both directions, while old.txt comes first ascending and last descending. Descending is
// therefore not the reverse of ascending here.
TEST_F(FileListTest, EqualStampsKeepListingOrderInBothDateOrders) {
  TempDir dir;
  const std::time_t even = 1262304000;
  // The files are written z, m, a, so creation order differs from name order and cannot produce
  // the expected ties by itself.
  for (const auto& [name, offset] : {std::pair{"z.txt", 1}, {"m.txt", 0}, {"a.txt", 1}}) {
    testing::WriteFile(dir / name, name);
    SetModified(dir / name, even + offset);  // one two-second step
  }
  testing::WriteFile(dir / "old.txt", "");
  SetModified(dir / "old.txt", even - 10);
  EXPECT_EQ(Listed(dir.Path(), TxSortType::stDateAsc),
            (Names{"old.txt", "a.txt", "m.txt", "z.txt"}));
  EXPECT_EQ(Listed(dir.Path(), TxSortType::stDateDesc),
            (Names{"a.txt", "m.txt", "z.txt", "old.txt"}));
}

TEST_F(FileListTest, PatternsWithAnExtensionAreSearchedAsTheyStand) {
  EXPECT_EQ(Listed(FDir / "*.txt"), (Names{"b.txt", "c.TXT"}));
  EXPECT_EQ(Listed(FDir / "?.zip"), (Names{"A.zip"}));
  EXPECT_EQ(Listed(FDir / "b.txt"), (Names{"b.txt"}));
  EXPECT_EQ(Listed(FDir / "*.none"), Names{});
  EXPECT_EQ(Listed(FDir / "sub/*.*"), (Names{"inner.txt"}));
}

// Without a trailing separator, v1.2 is searched as a pattern. It matches only the folder, which
// is not a file, so the list is empty; the trailing slash makes it a folder to list.
TEST_F(FileListTest, ADirectoryWithADotInItsNameIsListedOnlyWithATrailingSeparator) {
  testing::WriteFile(FDir / "v1.2/inside.txt", "x");
  EXPECT_EQ(Listed(FDir / "v1.2"), Names{});  // a pattern that matches the folder itself
  EXPECT_EQ(Listed(FDir / "v1.2/"), (Names{"inside.txt"}));
}

// A folder holding only a subfolder, a missing folder and a pattern under a missing folder all
// give an empty list rather than an exception.
TEST_F(FileListTest, MissingOrEmptyPlacesGiveAnEmptyList) {
  TempDir onlyFolders;
  mkdir((onlyFolders / "x").c_str(), 0755);
  EXPECT_EQ(Listed(onlyFolders.Path()), Names{});
  EXPECT_EQ(Listed(FDir / "missing"), Names{});
  EXPECT_EQ(Listed(FDir / "missing/*.txt"), Names{});
}

// The value 7 is none of the four orders. The listing comes out empty, yet SortMethod still
// returns the value as it was set.
TEST_F(FileListTest, AnUnknownSortMethodGivesAnEmptyList) {
  TFileList list;
  list.SetSortMethod(TxSortType(7));
  list.SetFileList(Text(FDir.Path()));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.SortMethod(), TxSortType(7));
}

// The order set after the first listing leaves that listing in ascending order; only the second
// SetFileList builds it descending.
TEST_F(FileListTest, SortMethodAppliesToTheNextListingOnly) {
  TFileList list;
  list.SetFileList(Text(FDir.Path()));
  list.SetSortMethod(TxSortType::stNameDesc);
  EXPECT_EQ(AllNames(list), (Names{".hidden", "A.zip", "b.txt", "c.TXT"}));
  list.SetFileList(Text(FDir.Path()));
  EXPECT_EQ(AllNames(list), (Names{"c.TXT", "b.txt", "A.zip", ".hidden"}));
}

// Index -1 and index Count() both return empty text rather than throwing; index 0 is the first
// name in ascending order.
TEST_F(FileListTest, ItemOutsideTheListIsTheEmptyText) {
  TFileList list;
  list.SetFileList(Text(FDir.Path()));
  EXPECT_EQ(list.Item(-1), u"");
  EXPECT_EQ(list.Item(list.Count()), u"");
  EXPECT_EQ(list.Item(0), u".hidden");
}

// Next(1) leaves the position at 1. The empty name is refused before anything is cleared, so the
// count stays 4 and the position is kept, and the next name is A.zip.
TEST_F(FileListTest, AnEmptyDirectoryNameFailsAndChangesNothing) {
  TFileList list;
  list.SetFileList(Text(FDir.Path()));
  list.Next(1);
  try {
    list.SetFileList(u"");
    FAIL() << "accepted an empty name";
  } catch (const EFileListError& error) {
    EXPECT_STREQ(error.what(), "The directory name is empty");
  }
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Next(1), std::vector<ZipString>{u"A.zip"});
}

// Next(n) returns up to n names from the shared position and moves past them. Skip returns true
// only when it can move the full count: Skip(4) from the start succeeds, while Skip(5) with 3 left
// fails but still moves to the end. SetFileList rewinds the position.
TEST_F(FileListTest, NextAndSkipMoveOneSharedPositionUntilTheEnd) {
  TFileList list;
  list.SetFileList(Text(FDir.Path()));
  EXPECT_EQ(list.Next(1), std::vector<ZipString>{u".hidden"});
  EXPECT_EQ(list.Next(10), (std::vector<ZipString>{u"A.zip", u"b.txt", u"c.TXT"}));
  EXPECT_TRUE(list.Next(1).empty());
  list.Reset();
  EXPECT_TRUE(list.Skip(1));
  EXPECT_FALSE(list.Skip(5));  // only 3 left: moves to the end
  EXPECT_TRUE(list.Next(1).empty());
  list.Reset();
  EXPECT_TRUE(list.Skip(4));
  EXPECT_FALSE(list.Skip(UINT32_MAX));
  list.SetFileList(Text(FDir.Path()));  // rewinds
  EXPECT_EQ(list.Next(1), std::vector<ZipString>{u".hidden"});
}

// The clone copies the order, the names and the position: after Next(2) on the descending list
// (c.TXT, b.txt), the clone yields A.zip and .hidden. From then on the two are separate: the
// original also yields A.zip next, and relisting the original with *.zip leaves the clone's count
// at 4.
TEST_F(FileListTest, AClonesHasItsOwnPositionAndNames) {
  TFileList list;
  list.SetSortMethod(TxSortType::stNameDesc);
  list.SetFileList(Text(FDir.Path()));
  list.Next(2);
  const std::shared_ptr<TFileList> clone = list.Clone();
  EXPECT_EQ(clone->SortMethod(), TxSortType::stNameDesc);
  EXPECT_EQ(clone->Next(5), (std::vector<ZipString>{u"A.zip", u".hidden"}));
  EXPECT_EQ(list.Next(1), std::vector<ZipString>{u"A.zip"});
  list.SetFileList(Text(FDir / "*.zip"));
  EXPECT_EQ(clone->Count(), 4);
}

}  // namespace
}  // namespace vorlanth
