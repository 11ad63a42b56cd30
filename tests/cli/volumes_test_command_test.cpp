// vorlanth list, extract and test over volume sets (ours and Info-ZIP's), vorlanth test over
// single archives, --version, -q, and the "vorlanth: " that begins every message.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/common/testing.h"

namespace vorlanth {
namespace {

using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

// Runs the built tool through the shell, so every path inside the arguments must already be
// quoted; RunCommand folds stderr into Output, which is why the error messages below are compared
// against Output.
testing::CommandResult Cli(const std::string& arguments) {
  return RunCommand(ShellQuote(testing::CliPath()) + " " + arguments);
}

// Each test gets a fresh TempDir holding src/ with these three files, and FFiles keeps their bytes
// so extracted copies can be compared against them.
class VolumeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two pseudo-random files barely compress, so the archive stays large enough to need the
    // several volumes the tests below expect.
    FFiles = {{"a.bin", testing::PseudoRandomBytes(150000, 1)},
              {"b.txt", testing::TextLines(40000, 2)},
              {"c.bin", testing::PseudoRandomBytes(120000, 3)}};
    for (const auto& [name, content] : FFiles)
      WriteFile(FDir / ("src/" + name), content);
  }
  // The volumes of a set, in order, quoted for the shell.
  std::string Volumes(const std::vector<std::string>& names) const {
    std::string line;
    for (const std::string& name : names)
      line += " " + ShellQuote(FDir / name);
    return line;
  }
  // ListNames returns sorted names, so the expected names must be passed in sorted order; content
  // is compared only for files that exist, so entries left out on purpose are skipped rather than
  // reported.
  void ExpectExtracted(const std::string& folder, const std::vector<std::string>& names) {
    EXPECT_EQ(testing::ListNames(folder), names);
    for (const auto& [name, content] : FFiles) {
      if (testing::FileExists(folder + "/" + name)) {
        EXPECT_EQ(ReadFile(folder + "/" + name), content);
      }
    }
  }

  TempDir FDir;
  std::vector<std::pair<std::string, std::string>> FFiles;
};

TEST_F(VolumeCommands, OurSplitAndSpanSetsListExtractAndTest) {
  // whole.zip is the unspanned reference: its listing is what each spanned set must reproduce.
  ASSERT_EQ(Cli("zip " + ShellQuote(FDir / "whole.zip") + " " + ShellQuote(FDir / "src")).ExitCode,
            0);
  const testing::CommandResult whole = Cli("list " + ShellQuote(FDir / "whole.zip"));
  ASSERT_EQ(whole.ExitCode, 0) << whole.Output;
  struct Case {
    std::string Options;
    std::vector<std::string> Names;
  };
  // With --split the volumes are .z01, .z02 and a final .zip; without it they are numbered
  // set001.zip, set002.zip and so on, all from the same set.zip argument.
  const Case cases[] = {
      {"--split", {"set.z01", "set.z02", "set.zip"}},
      {"", {"set001.zip", "set002.zip", "set003.zip"}},
  };
  // Both cases write the same set.zip and the same output folders, so each iteration deletes its
  // volumes and folders at the end; otherwise the FileExists and ListNames checks would see the
  // previous case's files.
  for (const Case& c : cases) {
    const testing::CommandResult zipped =
        Cli("zip -q --span 100 " + c.Options + " " + ShellQuote(FDir / "set.zip") + " " +
            ShellQuote(FDir / "src"));
    ASSERT_EQ(zipped.ExitCode, 0) << zipped.Output;
    for (const std::string& name : c.Names)
      ASSERT_TRUE(testing::FileExists(FDir / name)) << name;
    const std::string volumes = Volumes(c.Names);
    // The listing is that of the same archive unspanned.
    const testing::CommandResult listed = Cli("list --volumes" + volumes);
    EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
    EXPECT_EQ(listed.Output, whole.Output) << c.Options;

    const testing::CommandResult all =
        Cli("extract --to " + ShellQuote(FDir / "all") + " --volumes" + volumes);
    EXPECT_EQ(all.ExitCode, 0) << all.Output;
    // RunCommand reads through a pipe, not a terminal, so no progress line is drawn and a
    // successful extract prints nothing even without -q.
    EXPECT_EQ(all.Output, "");
    ExpectExtracted(FDir / "all", {"a.bin", "b.txt", "c.bin"});
    // Indexes follow "--": everything before it is a volume.
    const testing::CommandResult some =
        Cli("extract -q --to " + ShellQuote(FDir / "some") + " --volumes" + volumes + " -- 2 0");
    EXPECT_EQ(some.ExitCode, 0) << some.Output;
    ExpectExtracted(FDir / "some", {"a.bin", "c.bin"});

    // Without -q, test prints a count of checked entries; -q removes even that line.
    EXPECT_EQ(Cli("test --volumes" + volumes).Output, "No errors in 3 entries.\n");
    EXPECT_EQ(Cli("test -q --volumes" + volumes).Output, "");
    std::filesystem::remove_all(FDir / "all");
    std::filesystem::remove_all(FDir / "some");
    for (const std::string& name : c.Names)
      std::filesystem::remove(FDir / name);
  }
}

TEST_F(VolumeCommands, InfoZipSplitSets) {
  // Info-ZIP's zip runs from inside src so the entry names carry no folder; -s 64k cuts the
  // archive into the four .z0N volumes and the final iz.zip named below.
  const testing::CommandResult zipped =
      RunCommand("cd " + ShellQuote(FDir / "src") + " && zip -q -s 64k " +
                 ShellQuote(FDir / "iz.zip") + " a.bin b.txt c.bin");
  ASSERT_EQ(zipped.ExitCode, 0) << zipped.Output;
  const std::string volumes = Volumes({"iz.z01", "iz.z02", "iz.z03", "iz.z04", "iz.zip"});
  const testing::CommandResult listed = Cli("list --volumes" + volumes);
  EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
  // Listing lines are tab-separated, so the name with a tab on both sides matches it only as a
  // whole field.
  EXPECT_NE(listed.Output.find("\tb.txt\t"), std::string::npos) << listed.Output;
  EXPECT_EQ(Cli("test --volumes" + volumes).Output, "No errors in 3 entries.\n");
  EXPECT_EQ(Cli("extract -q --to " + ShellQuote(FDir / "out") + " --volumes" + volumes).ExitCode,
            0);
  ExpectExtracted(FDir / "out", {"a.bin", "b.txt", "c.bin"});
}

// A single --split set serves every case; each case must exit with 1 and print exactly the given
// text.
TEST_F(VolumeCommands, FailuresNameTheProblem) {
  ASSERT_EQ(Cli("zip -q --span 100 --split " + ShellQuote(FDir / "set.zip") + " " +
                ShellQuote(FDir / "src"))
                .ExitCode,
            0);
  const std::string inOrder = Volumes({"set.z01", "set.z02", "set.zip"});
  struct Case {
    std::string Arguments;
    std::string Output;
  };
  // In order: swapped volumes, the last volume missing, index 3 with only entries 0 to 2, a volume
  // that does not exist, --volumes with nothing after it, and indexes given to test, which accepts
  // none.
  const Case cases[] = {
      {"list --volumes" + Volumes({"set.z02", "set.z01", "set.zip"}),
       "vorlanth: Error reading zip file - invalid format.\n"},
      {"test --volumes" + Volumes({"set.z01", "set.z02"}),
       "vorlanth: Error reading zip file - the volumes end before the archive does.\n"},
      {"extract --to " + ShellQuote(FDir / "out") + " --volumes" + inOrder + " -- 3",
       "vorlanth: Index out of range.\n"},
      {"list --volumes " + ShellQuote(FDir / "missing.z01"),
       "vorlanth: File not found - " + FDir / "missing.z01" + "\n"},
      {"list --volumes",
       "vorlanth: list: --volumes needs at least one volume\n"
       "vorlanth: usage: vorlanth list [-q] ARCHIVE\n"
       "vorlanth: usage: vorlanth list [-q] --volumes VOLUME...\n"},
      {"test --volumes" + inOrder + " -- 1",
       "vorlanth: test: takes no arguments after the volumes\n"
       "vorlanth: usage: vorlanth test [-q] ARCHIVE\n"
       "vorlanth: usage: vorlanth test [-q] --volumes VOLUME...\n"},
  };
  for (const Case& c : cases) {
    const testing::CommandResult result = Cli(c.Arguments);
    EXPECT_EQ(result.ExitCode, 1) << c.Arguments;
    EXPECT_EQ(result.Output, c.Output) << c.Arguments;
  }
  // Checked once after all the cases: the out-of-range extract must not have created its target
  // folder.
  EXPECT_FALSE(testing::FileExists(FDir / "out"));
}

// Archives written by Python's zipfile, one of them damaged in a chosen way.
const char* const kMakeArchives = R"(
import sys, zipfile
folder = sys.argv[1]
entries = [("one.txt", b"first entry\n" * 300), ("two.txt", b"second entry\n" * 300),
           ("three.bin", bytes(range(256)) * 40)]
def write(name, method):
    with zipfile.ZipFile(folder + "/" + name, "w", method) as archive:
        for entry, data in entries:
            archive.writestr(entry, data)
write("good.zip", zipfile.ZIP_DEFLATED)
write("stored.zip", zipfile.ZIP_STORED)
data = bytearray(open(folder + "/stored.zip", "rb").read())
at = data.find(b"second entry")
data[at] ^= 0x20
open(folder + "/crc.zip", "wb").write(data)
data = bytearray(open(folder + "/good.zip", "rb").read())
info = zipfile.ZipFile(folder + "/good.zip").getinfo("two.txt")
start = info.header_offset + 30 + len("two.txt")
data[start:start + 4] = b"\xff\xff\xff\xff"
open(folder + "/corrupt.zip", "wb").write(data)
)";

TEST(TestCommand, ChecksEveryEntryAndNamesTheFirstBadOne) {
  TempDir dir;
  WriteFile(dir / "make.py", kMakeArchives);
  // The script writes good.zip (deflated) and stored.zip, then crc.zip with one bit of two.txt's
  // stored text flipped, and corrupt.zip with four bytes overwritten at the start of two.txt's
  // deflated data, 30 header bytes plus the name past its local header.
  const testing::CommandResult made =
      RunCommand("python3 " + ShellQuote(dir / "make.py") + " " + ShellQuote(dir.Path()));
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  WriteFile(dir / "not.zip", "not an archive");
  const std::vector<std::string> before = testing::ListNames(dir.Path());
  struct Case {
    std::string Archive;
    int ExitCode;
    std::string Output;
  };
  // two.txt is the second entry written, so errors report it as entry 1; the CRC case still
  // decodes and fails only on the checksum, while the overwritten deflate data fails in decoding.
  const Case cases[] = {
      {"good.zip", 0, "No errors in 3 entries.\n"},
      {"stored.zip", 0, "No errors in 3 entries.\n"},
      {"crc.zip", 1, "vorlanth: two.txt (entry 1): CRC error - two.txt\n"},
      {"corrupt.zip", 1, "vorlanth: two.txt (entry 1): data error\n"},
      {"not.zip", 1, "vorlanth: Error reading zip file - invalid format.\n"},
  };
  // Each test runs from inside dir, so the listing comparison at the end shows that test creates
  // no file in the current folder or next to the archive.
  for (const Case& c : cases) {
    // From inside the folder: a test writes nothing, there or anywhere.
    const testing::CommandResult result =
        RunCommand("cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(testing::CliPath()) +
                   " test " + ShellQuote(c.Archive));
    EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Archive;
    EXPECT_EQ(result.Output, c.Output) << c.Archive;
  }
  EXPECT_EQ(testing::ListNames(dir.Path()), before);
  // -q drops the success line, but an error line is printed all the same.
  EXPECT_EQ(Cli("test -q " + ShellQuote(dir / "good.zip")).Output, "");
  EXPECT_EQ(Cli("test -q " + ShellQuote(dir / "crc.zip")).Output,
            "vorlanth: two.txt (entry 1): CRC error - two.txt\n");
}

TEST(ToolOptions, VersionQuietAndHelpOfEveryCommand) {
  const testing::CommandResult version = Cli("--version");
  EXPECT_EQ(version.ExitCode, 0);
  // Accepts two or three dot-separated numbers after the tool name, with a single trailing
  // newline.
  EXPECT_TRUE(
      std::regex_match(version.Output, std::regex("vorlanth [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")))
      << version.Output;
  for (const char* command : {"zip", "list", "extract", "test"}) {
    const testing::CommandResult help = Cli(std::string(command) + " --help");
    EXPECT_EQ(help.ExitCode, 0) << command;
    EXPECT_TRUE(help.Output.starts_with("usage: vorlanth " + std::string(command))) << command;
    EXPECT_NE(help.Output.find("-q, --quiet"), std::string::npos) << command;
    // Every command except zip reads archives and so must document --volumes.
    if (std::string_view(command) != "zip") {
      EXPECT_NE(help.Output.find("--volumes"), std::string::npos) << command;
    }
  }
  const testing::CommandResult usage = Cli("--help");
  for (const char* form : {"vorlanth list [-q] --volumes VOLUME...",
                           "vorlanth extract [-q] [--to DIR] --volumes VOLUME... [-- INDEX...]",
                           "vorlanth test [-q] ARCHIVE", "vorlanth --version"})
    EXPECT_NE(usage.Output.find(form), std::string::npos) << form;
  const testing::CommandResult unknown = Cli("frobnicate");
  EXPECT_EQ(unknown.ExitCode, 1);
  // An unknown command exits with 1 and names the way to list the valid commands.
  EXPECT_EQ(unknown.Output,
            "vorlanth: unknown command 'frobnicate'; 'vorlanth --help' lists the commands\n");
}

}  // namespace
}  // namespace vorlanth
