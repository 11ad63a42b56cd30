// Replacement files and edit locks: a target is whole before and after, links are written
// through, permissions stay, nothing is left behind.
#include "platform/replacementfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/errors.h"
#include "platform/filelock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/common/testing.h"

namespace vorlanth {
namespace {

namespace fs = std::filesystem;
using testing::ListNames;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

void Write(TReplacementFile& file, std::string_view text) {
  file.File().WriteBuffer(text.data(), int64_t(text.size()));
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ReplacementFile, ReplacesTheTargetOnlyOnCommit) {
  TempDir dir;
  WriteFile(dir / "a.zip", "old");
  {
    TReplacementFile file(Text(dir / "a.zip"));
    Write(file, "new content");
    EXPECT_EQ(ReadFile(dir / "a.zip"), "old");
    EXPECT_EQ(ListNames(dir.Path()).size(), 2u);
    EXPECT_TRUE(file.Name().starts_with(Text(dir / "a.zip.")));
    file.Commit();
  }
  EXPECT_EQ(ReadFile(dir / "a.zip"), "new content");
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"a.zip"});

  // Without Commit, by a failure or not, the target stays and the new file goes.
  try {
    TReplacementFile file(Text(dir / "a.zip"));
    Write(file, "half");
    throw EStreamError("failed");
  } catch (const EStreamError&) {
  }
  { TReplacementFile unused(Text(dir / "new.zip")); }
  EXPECT_EQ(ReadFile(dir / "a.zip"), "new content");
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"a.zip"});
}

TEST(ReplacementFile, CreatesATargetThatDoesNotExistWithTheUsualPermissions) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  {
    TReplacementFile file(Text(dir / "fresh.zip"));
    Write(file, "x");
    file.Commit();
  }
  ::umask(mask);
  EXPECT_EQ(ReadFile(dir / "fresh.zip"), "x");
  EXPECT_EQ(ModeOf(dir / "fresh.zip"), 0644u);
}

TEST(ReplacementFile, KeepsThePermissionBitsOfTheReplacedFile) {
  TempDir dir;
  for (mode_t mode : {0600, 0640, 0444, 0755}) {
    WriteFile(dir / "a.zip", "old");
    ::chmod((dir / "a.zip").c_str(), mode);
    TReplacementFile file(Text(dir / "a.zip"));
    // The new file is no more open to others than the old one while it is written.
    EXPECT_EQ(ModeOf(ToSystemPath(file.Name())), mode);
    Write(file, "new");
    file.Commit();
    EXPECT_EQ(ModeOf(dir / "a.zip"), mode);
    EXPECT_EQ(ReadFile(dir / "a.zip"), "new");
    ::chmod((dir / "a.zip").c_str(), 0644);
  }
}

TEST(ReplacementFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  fs::create_directories(dir / "shared");
  fs::create_directories(dir / "site");
  WriteFile(dir / "shared/real.zip", "old");
  ::chmod((dir / "shared/real.zip").c_str(), 0640);
  // A link to a link to the real file, one of them relative.
  fs::create_symlink("../shared/real.zip", dir / "site/middle.zip");
  fs::create_symlink(dir / "site/middle.zip", dir / "site/a.zip");
  {
    TReplacementFile file(Text(dir / "site/a.zip"));
    EXPECT_EQ(file.Target(), Text(dir / "site/../shared/real.zip"));
    Write(file, "new");
    file.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "site/a.zip"));
  EXPECT_TRUE(fs::is_symlink(dir / "site/middle.zip"));
  EXPECT_EQ(ReadFile(dir / "shared/real.zip"), "new");
  EXPECT_EQ(ModeOf(dir / "shared/real.zip"), 0640u);
  EXPECT_EQ(ListNames(dir / "shared"), std::vector<std::string>{"real.zip"});

  // A dangling link gets the file it names.
  fs::create_symlink("made.zip", dir / "site/dangling.zip");
  {
    TReplacementFile file(Text(dir / "site/dangling.zip"));
    Write(file, "made");
    file.Commit();
  }
  EXPECT_EQ(ReadFile(dir / "site/made.zip"), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "site/dangling.zip"));

  // A loop of links is no file at all.
  fs::create_symlink("loop2", dir / "site/loop1");
  fs::create_symlink("loop1", dir / "site/loop2");
  EXPECT_THROW(TReplacementFile(Text(dir / "site/loop1")), EStreamError);
}

TEST(ReplacementFile, InPlaceWritesAFreeNameDirectlyAndATakenOneBeside) {
  TempDir dir;
  {
    TReplacementFile file(Text(dir / "new.txt"), NewTarget::InPlace);
    EXPECT_EQ(file.Name(), Text(dir / "new.txt"));
    Write(file, "direct");
    file.Commit();
  }
  EXPECT_EQ(ReadFile(dir / "new.txt"), "direct");
  // Without Commit the new file goes again.
  { TReplacementFile unused(Text(dir / "gone.txt"), NewTarget::InPlace); }
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"new.txt"});

  // A taken name, a file or a link, is replaced beside it and only on Commit.
  fs::create_symlink("new.txt", dir / "link.txt");
  for (const char* taken : {"new.txt", "link.txt"}) {
    TReplacementFile file(Text(dir / taken), NewTarget::InPlace);
    EXPECT_NE(file.Name(), Text(dir / taken));
    Write(file, taken);
    EXPECT_NE(ReadFile(dir / "new.txt"), taken);
    file.Commit();
    EXPECT_EQ(ReadFile(dir / "new.txt"), taken);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  fs::create_directories(dir / "folder");
  EXPECT_THROW(TReplacementFile(Text(dir / "folder"), NewTarget::InPlace), EStreamError);
  EXPECT_THROW(TReplacementFile(Text(dir / "no/such/x"), NewTarget::InPlace), EStreamError);
}

TEST(ReplacementFile, RefusesFoldersAndReportsAFailedRename) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  const std::string message =
      testing::MessageOf<EStreamError>([&] { TReplacementFile file(Text(dir / "folder")); });
  EXPECT_TRUE(message.starts_with("Cannot create file \"" + (dir / "folder") + "\".")) << message;

  // A folder appears at the target while the file is written: the rename fails and the new
  // file goes.
  std::optional<TReplacementFile> file(std::in_place, Text(dir / "late"));
  Write(*file, "x");
  WriteFile(dir / "late/inside", "");
  const std::string replace = testing::MessageOf<EStreamError>([&] { file->Commit(); });
  EXPECT_TRUE(replace.starts_with("Cannot replace file \"" + (dir / "late") + "\".")) << replace;
  file.reset();
  EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"folder", "late"}));

  // A folder that cannot be written to.
  EXPECT_THROW(TReplacementFile(Text(dir / "missing/a.zip")), EStreamError);
}

TEST(ReplacementFile, TakesTargetsWithTheLongestNames) {
  TempDir dir;
  const std::string longest = dir / std::string(255, 'n');
  TReplacementFile file(Text(longest));
  Write(file, "long");
  file.Commit();
  EXPECT_EQ(ReadFile(longest), "long");
  EXPECT_EQ(ListNames(dir.Path()).size(), 1u);
}

TEST(EditLock, ExcludesASecondEditorButNoReader) {
  TempDir dir;
  WriteFile(dir / "a.zip", "content");
  std::optional<TEditLock> first(std::in_place, Text(dir / "a.zip"));
  ASSERT_EQ(first->Result(), TEditLock::Outcome::Locked);
  ASSERT_TRUE(first->Version());
  EXPECT_EQ(first->Version()->Size, 7);
  {
    TEditLock second(Text(dir / "a.zip"));
    EXPECT_EQ(second.Result(), TEditLock::Outcome::Busy);
    EXPECT_FALSE(second.Version());
  }
  // Readers, which take shared flock locks, are not hindered.
  FileStream reader(Text(dir / "a.zip"), FileMode::OpenRead, ShareMode::DenyWrite);
  first.reset();
  EXPECT_EQ(TEditLock(Text(dir / "a.zip")).Result(), TEditLock::Outcome::Locked);
  EXPECT_EQ(TEditLock(Text(dir / "missing.zip")).Result(), TEditLock::Outcome::CannotOpen);
}

TEST(EditLock, VersionsTellARewrittenFileApart) {
  TempDir dir;
  WriteFile(dir / "a.zip", "content");
  const std::optional<FileVersion> before = TEditLock(Text(dir / "a.zip")).Version();
  ASSERT_TRUE(before);
  EXPECT_EQ(TEditLock(Text(dir / "a.zip")).Version(), before);
  TReplacementFile file(Text(dir / "a.zip"));
  Write(file, "content");
  file.Commit();
  EXPECT_NE(TEditLock(Text(dir / "a.zip")).Version(), before);
}

}  // namespace
}  // namespace vorlanth
