// The writer with sources that are not plain files, names that are not UTF-8, a scratch file
// that names a file in use, and names Info-ZIP's unzip must show as they are.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine/zipwriter.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/common/testing.h"
#include "tests/engine/archive_layout.h"

namespace vorlanth {
namespace {

using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

// Lists the stored names in archive order, read by the tests' own layout parser instead of by the
// engine.
std::vector<std::string> StoredNames(const std::string& archive) {
  std::vector<std::string> names;
  for (const testing::LayoutEntry& entry : testing::ReadLayout(ReadFile(archive)).Entries)
    names.push_back(entry.Name);
  return names;
}

// The tree mixes plain files with a fifo, a folder holding only a fifo, links to a device, to
// nowhere and to a plain file, and a bound Unix socket.
TEST(AwkwardSources, ScansLeaveOutWhatIsNeitherFileNorFolder) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "alpha");
  WriteFile(dir / "tree/sub/b.txt", "beta");
  ::mkfifo((dir / "tree/fifo").c_str(), 0644);
  ::mkdir((dir / "tree/pipes").c_str(), 0755);
  ::mkfifo((dir / "tree/pipes/only-a-fifo").c_str(), 0644);
  ::symlink("/dev/zero", (dir / "tree/zero").c_str());
  ::symlink((dir / "nowhere").c_str(), (dir / "tree/dangling").c_str());
  ::symlink((dir / "tree/a.txt").c_str(), (dir / "tree/sub/link.txt").c_str());
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (dir / "tree/socket").copy(address.sun_path, sizeof address.sun_path - 1);
  // Binding creates the socket file inside the tree. Without it the scan would have no socket to
  // leave out.
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  TZipWriter writer;
  writer.SetKeepDirInfo(true);
  writer.SetPathRoot(Text(dir / "tree"));
  // A folder holding only what cannot be archived is kept as an empty folder.
  EXPECT_EQ(writer.AddZipDirectory(Text(dir / "tree")), 4);
  writer.WriteZIPFile(Text(dir / "out.zip"));
  ::close(socket);
  testing::ExpectToolsAccept(
      dir / "out.zip",
      {{"a.txt", "alpha"}, {"pipes/", ""}, {"sub/b.txt", "beta"}, {"sub/link.txt", "alpha"}});
}

TEST(AwkwardSources, AFifoOrADeviceNamedAsASourceFailsAtOnce) {
  TempDir dir;
  WriteFile(dir / "a.txt", "alpha");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  ::symlink("/dev/zero", (dir / "zero").c_str());
  // Each case uses a fresh writer, and a plain file comes first. The error must name the bad
  // source even after a good source has been taken.
  for (const char* name : {"fifo", "zero"}) {
    TZipWriter writer;
    writer.FileList() = {Text(dir / "a.txt"), Text(dir / name)};
    MemoryStream out;
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.ZipStream(out); }),
              "Error reading source file: " + dir / name);
  }
}

TEST(AwkwardSources, ANameThatIsNotUtf8IsArchivedWithItsBytesAsAnsiText) {
  TempDir dir;
  // These names contain a byte that is not valid UTF-8 in its place, in a file name and in a
  // folder name.
  WriteFile(dir / "tree/lat\xE9.txt", "latin");
  WriteFile(dir / "tree/sub\xFC/plain.txt", "plain");
  TZipWriter writer;
  writer.SetKeepDirInfo(true);
  writer.SetPathRoot(Text(dir / "tree"));
  ASSERT_EQ(writer.AddZipDirectory(Text(dir / "tree")), 2);
  writer.WriteZIPFile(Text(dir / "out.zip"));
  // The expected names hold a two-byte UTF-8 sequence where each such byte was, so the stored name
  // is valid UTF-8 text.
  testing::ExpectToolsAccept(dir / "out.zip",
                             {{"lat\xC3\xA9.txt", "latin"}, {"sub\xC3\xBC/plain.txt", "plain"}});
  const testing::ArchiveLayout layout = testing::ReadLayout(ReadFile(dir / "out.zip"));
  // General purpose bit 11 marks the name as UTF-8. Every entry must set it, the converted ones
  // included.
  for (const testing::LayoutEntry& entry : layout.Entries)
    EXPECT_EQ(entry.Flags & 0x800, 0x800) << entry.Name;

  // Appended to the archive, such names read the same.
  WriteFile(dir / "more/caf\xE9.txt", "cafe");
  // Appending through the reader must convert such names the same way, whether they come from a
  // directory scan or from one file given a stored name of its own.
  TZipReader reader;
  reader.ReadFromFile(Text(dir / "out.zip"));
  reader.AddToFileFromDirectory(Text(dir / "more"), false, u"");
  // FromSystemPath turns the raw name bytes into the engine's name type. The stored name passed
  // last is converted like the source's own name.
  reader.AddToFileFromDisk(FromSystemPath(dir / "more/caf\xE9.txt"), false, u"",
                           FromSystemPath("alt\xE9.txt"));
  testing::ExpectToolsAccept(dir / "out.zip", {{"lat\xC3\xA9.txt", "latin"},
                                               {"sub\xC3\xBC/plain.txt", "plain"},
                                               {"caf\xC3\xA9.txt", "cafe"},
                                               {"alt\xC3\xA9.txt", "cafe"}});
}

TEST(AwkwardSources, InfoZipUnzipShowsNonAsciiNamesAsTheyAre) {
  TempDir dir;
  WriteFile(dir /
                "src/Gr\xC3\xBC\xC3\x9F"
                "e.txt",
            "hello");
  TZipWriter writer;
  writer.AddZipDirectory(Text(dir / "src"));
  writer.WriteZIPFile(Text(dir / "out.zip"));
  for (const testing::LayoutEntry& entry : testing::ReadLayout(ReadFile(dir / "out.zip")).Entries)
    EXPECT_EQ(entry.VersionMadeBy, 0x0B14);  // NTFS, 2.0: unzip then honours flag bit 11
  // The C locale is where unzip 6.0 used to turn the name into OEM mojibake.
  const testing::CommandResult listing =
      testing::RunCommand("LC_ALL=C unzip -l " + ShellQuote(dir / "out.zip"));
  ASSERT_EQ(listing.ExitCode, 0) << listing.Output;
  // The output is searched for the exact UTF-8 bytes of the name. A name converted to another code
  // page would fail this check.
  EXPECT_NE(listing.Output.find("Gr\xC3\xBC\xC3\x9F"
                                "e.txt"),
            std::string::npos)
      << listing.Output;
  const testing::CommandResult extracted = testing::RunCommand(
      "LC_ALL=C unzip -q " + ShellQuote(dir / "out.zip") + " -d " + ShellQuote(dir / "x"));
  ASSERT_EQ(extracted.ExitCode, 0) << extracted.Output;
  // Extraction must create exactly one file, and its name bytes must equal those of the source.
  EXPECT_EQ(testing::ListNames(dir / "x"), std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F"
                                                                    "e.txt"});
}

// The scratch file is truncated and deleted for every entry: naming a source or the archive
// with it is refused before anything is touched.
TEST(AwkwardSources, AScratchFileThatNamesAFileInUseIsRefused) {
  TempDir dir;
  WriteFile(dir / "a.txt", "alpha");
  WriteFile(dir / "b.txt", "beta");
  WriteFile(dir / "old.zip", "old archive");
  ::symlink((dir / "b.txt").c_str(), (dir / "link").c_str());
  const struct {
    const char* What;
    std::string Temp;
  } cases[] = {
      {"a later source", dir / "b.txt"},
      {"the first source, spelt otherwise", dir.Path() + "\\.\\a.txt"},
      {"a source through a link", dir / "link"},
      {"the archive", dir / "old.zip"},
  };
  for (const auto& c : cases) {
    TZipWriter writer;
    writer.FileList() = {Text(dir / "a.txt"), Text(dir / "b.txt")};
    writer.SetTempFileName(Text(c.Temp));
    // The scratch name is checked against both the sources and the target archive before anything
    // is opened for writing.
    EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.WriteZIPFile(Text(dir / "old.zip")); }),
              "Error creating temporary file.")
        << c.What;
    // ZipStream writes no archive file, so old.zip is in use only when WriteZIPFile targets it.
    // The stream case is skipped there.
    if (c.Temp != dir / "old.zip") {
      MemoryStream out;
      EXPECT_EQ(testing::MessageOf<EZipError>([&] { writer.ZipStream(out); }),
                "Error creating temporary file.")
          << c.What;
    }
    // Each file must keep its content, which shows that nothing was truncated before the refusal.
    EXPECT_EQ(ReadFile(dir / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "beta");
    EXPECT_EQ(ReadFile(dir / "old.zip"), "old archive");
  }
  // No scratch file or partial archive may remain after the refused runs.
  EXPECT_EQ(testing::ListNames(dir.Path()),
            (std::vector<std::string>{"a.txt", "b.txt", "link", "old.zip"}));

  // A scratch file of its own is used and removed.
  TZipWriter writer;
  writer.FileList() = {Text(dir / "a.txt"), Text(dir / "b.txt")};
  writer.SetTempFileName(Text(dir / "scratch"));
  writer.WriteZIPFile(Text(dir / "new.zip"));
  EXPECT_EQ(StoredNames(dir / "new.zip"), (std::vector<std::string>{"a.txt", "b.txt"}));
  // The scratch file is deleted once the archive is written.
  EXPECT_FALSE(testing::FileExists(dir / "scratch"));
}

}  // namespace
}  // namespace vorlanth
