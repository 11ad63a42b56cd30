// Files that are not plain: FIFOs, devices, sockets, dangling links, names that are not UTF-8,
// and telling two spellings of one file apart.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "tests/common/testing.h"

namespace vorlanth {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A listening-less Unix socket bound at path; closed (the name stays) when the test ends.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : FDescriptor(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    Bound = FDescriptor >= 0 &&
            ::bind(FDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (FDescriptor >= 0) ::close(FDescriptor);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  bool Bound = false;

 private:
  int FDescriptor;
};

// One folder holding one thing of every kind.
struct Kinds {
  TempDir Dir;
  BoundSocket Socket{Dir / "socket"};

  Kinds() {
    WriteFile(Dir / "file.txt", "plain");
    ::mkdir((Dir / "folder").c_str(), 0755);
    ::mkfifo((Dir / "fifo").c_str(), 0644);
    ::symlink((Dir / "file.txt").c_str(), (Dir / "link-to-file").c_str());
    ::symlink((Dir / "folder").c_str(), (Dir / "link-to-folder").c_str());
    ::symlink((Dir / "missing").c_str(), (Dir / "dangling").c_str());
    ::symlink("/dev/zero", (Dir / "zero").c_str());
  }
};

TEST(AwkwardFiles, OnlyRegularFilesAreExistingFiles) {
  Kinds kinds;
  ASSERT_TRUE(kinds.Socket.Bound);
  const struct {
    const char* Name;
    bool Exists;
  } cases[] = {
      {"file.txt", true},        {"link-to-file", true}, {"folder", false},
      {"link-to-folder", false}, {"fifo", false},        {"socket", false},
      {"dangling", false},       {"zero", false},        {"missing", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsExistingFile(Text(kinds.Dir / c.Name)), c.Exists) << c.Name;
}

TEST(AwkwardFiles, ListingsTellFilesFoldersAndTheRestApart) {
  Kinds kinds;
  std::string files, folders, others;
  for (const DirectoryEntry& entry : ListDirectory(Text(kinds.Dir.Path()))) {
    std::string& kind = entry.IsFile ? files : entry.IsDirectory ? folders : others;
    kind += ToUtf8(entry.Name) + " ";
  }
  EXPECT_EQ(files, "file.txt link-to-file ");
  EXPECT_EQ(folders, "folder link-to-folder ");
  EXPECT_EQ(others, "dangling fifo socket zero ");
}

TEST(AwkwardFiles, OpeningNeverBlocksAndTakesOnlyRegularFiles) {
  Kinds kinds;
  // A FIFO without a writer would hold a blocking open for ever.
  for (const char* name : {"fifo", "socket", "zero", "dangling", "folder"}) {
    for (FileMode mode : {FileMode::OpenRead, FileMode::OpenReadWrite, FileMode::Create}) {
      // Creating through a dangling link makes the file it names, as it should.
      if (mode == FileMode::Create && std::string(name) == "dangling") continue;
      EXPECT_THROW(FileStream(Text(kinds.Dir / name), mode, ShareMode::DenyNone), EStreamError)
          << name;
    }
  }
  EXPECT_EQ(testing::MessageOf<EStreamError>([&] {
              FileStream(Text(kinds.Dir / "fifo"), FileMode::OpenRead, ShareMode::DenyWrite);
            }),
            "Cannot open file \"" + kinds.Dir / "fifo" + "\". Not a regular file.");
  FileStream file(Text(kinds.Dir / "link-to-file"), FileMode::OpenRead, ShareMode::DenyWrite);
  char bytes[5];
  file.ReadBuffer(bytes, 5);
  EXPECT_EQ(std::string(bytes, 5), "plain");
}

TEST(SystemNames, BytesThatAreNotUtf8ComeBackExactly) {
  const std::string cases[] = {
      "plain.txt",
      "Gr\xC3\xBC\xC3\x9F"
      "e.txt",
      "lat\xE9.txt",                 // Latin-1
      "\xE9\xE8\xFF",                // nothing but undecodable bytes
      "cut\xC3",                     // a sequence cut off at the end
      "\xC3\xC3\xA9",                // a lead byte before a whole sequence
      "over\xC0\xAFlong",            // an overlong "/"
      "sur\xED\xA0\x80rogate",       // an encoded surrogate
      "\xF0\x9F\x98\x80 smile.txt",  // a character beyond the BMP
  };
  for (const std::string& bytes : cases) {
    const std::u16string text = FromSystemPath(bytes);
    EXPECT_EQ(ToSystemPath(text), bytes) << bytes;
  }
  EXPECT_EQ(FromSystemPath("lat\xE9.txt"), u"lat\xDCE9.txt");
  EXPECT_EQ(DecodeHeldBytes(FromSystemPath("lat\xE9 \x80.txt")), u"lat\u00E9 \u20AC.txt");
  // A surrogate pair is a character, not two held bytes.
  EXPECT_EQ(DecodeHeldBytes(u"\U0001F600"), u"\U0001F600");
}

TEST(SystemNames, ALatin1NameIsListedOpenedAndQueried) {
  TempDir dir;
  WriteFile(dir / "lat\xE9.txt", "latin");
  const std::vector<DirectoryEntry> entries = ListDirectory(Text(dir.Path()));
  ASSERT_EQ(entries.size(), 1u);
  const std::u16string path = Text(dir.Path()) + u"\\" + entries[0].Name;
  EXPECT_TRUE(entries[0].IsFile);
  EXPECT_TRUE(IsExistingFile(path));
  EXPECT_TRUE(GetFileAttributes(path).has_value());
  FileStream file(path, FileMode::OpenRead, ShareMode::DenyWrite);
  EXPECT_EQ(file.Size(), 5);
}

TEST(SameFile, OneFileByAnySpellingOrOnePlace) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.txt", "b");
  ::mkdir((dir / "sub").c_str(), 0755);
  ::symlink((dir / "a.txt").c_str(), (dir / "link").c_str());
  ::link((dir / "a.txt").c_str(), (dir / "hard").c_str());
  const std::u16string a = Text(dir / "a.txt");
  EXPECT_TRUE(IsSameFile(a, a));
  EXPECT_TRUE(IsSameFile(a, Text(dir / "sub/../a.txt")));
  EXPECT_TRUE(IsSameFile(a, Text(dir.Path() + "\\a.txt")));
  EXPECT_TRUE(IsSameFile(a, Text(dir / "link")));
  EXPECT_TRUE(IsSameFile(a, Text(dir / "hard")));
  EXPECT_FALSE(IsSameFile(a, Text(dir / "b.txt")));
  // Where no file is yet: the same name in the same folder.
  EXPECT_TRUE(IsSameFile(Text(dir / "new.txt"), Text(dir / "sub/../new.txt")));
  EXPECT_FALSE(IsSameFile(Text(dir / "new.txt"), Text(dir / "sub/new.txt")));
  EXPECT_FALSE(IsSameFile(Text(dir / "new.txt"), a));
}

}  // namespace
}  // namespace vorlanth
