// vorlanth zip from the shell: archives the tools accept, names, volumes, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/testing.h"

namespace vorlanth {
namespace {

using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

// Prefixes the zip command; as with the other helpers, the caller quotes each path.
testing::CommandResult Zip(const std::string& arguments) {
  return RunCommand(ShellQuote(testing::CliPath()) + " zip " + arguments);
}

TEST(ZipCommand, BuildsArchivesOfFilesAndTreesWithShapedNames) {
  TempDir dir;
  WriteFile(dir / "site/index.html", "<html>");
  WriteFile(dir / "site/docs/Grüße.txt", "grüße");
  WriteFile(dir / "notes.txt", "notes");
  // With --keep-paths and --root, entry names are paths relative to dir; the single --name renames
  // the first entry, notes.txt, to renamed.txt.
  auto result = Zip("--keep-paths --root " + ShellQuote(dir.Path()) + " --name renamed.txt " +
                    ShellQuote(dir / "out.zip") + " " + ShellQuote(dir / "notes.txt") + " " +
                    ShellQuote(dir / "site"));
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(result.Output, "");
  // Listing is built in this vector's order and compared as one string, so the entries must appear
  // in the order the tool writes them.
  testing::ExpectToolsAccept(dir / "out.zip", {{"renamed.txt", "notes"},
                                               {"site/docs/Gr\xC3\xBC\xC3\x9F"
                                                "e.txt",
                                                "grüße"},
                                               {"site/index.html", "<html>"}});
  // Without --keep-paths, files in the tree are named without the folder they were found in, so
  // docs/ disappears as well.
  ASSERT_EQ(Zip(ShellQuote(dir / "flat.zip") + " " + ShellQuote(dir / "site")).ExitCode, 0);
  testing::ExpectPythonReads(dir / "flat.zip", {{"Gr\xC3\xBC\xC3\x9F"
                                                 "e.txt",
                                                 "grüße"},
                                                {"index.html", "<html>"}});
}

TEST(ZipCommand, CutsVolumeSetsAndSingleVolumes) {
  TempDir dir;
  const std::string data = testing::PseudoRandomBytes(250000, 3);
  WriteFile(dir / "data.bin", data);
  // 250000 pseudo-random bytes with --span 100 --split produce exactly two .z0N volumes and the
  // final .zip, as the listing that follows expects.
  ASSERT_EQ(
      Zip("--span 100 --split " + ShellQuote(dir / "set.zip") + " " + ShellQuote(dir / "data.bin"))
          .ExitCode,
      0);
  EXPECT_EQ(testing::ListNames(dir.Path()),
            (std::vector<std::string>{"data.bin", "set.z01", "set.z02", "set.zip"}));
  testing::Expect7zAccepts(dir / "set.zip");
  // --volume 2 writes only the second volume of that same set; comparing its bytes to set.z02
  // requires both runs to write identical archives.
  ASSERT_EQ(Zip("--span 100 --volume 2 " + ShellQuote(dir / "two.zip") + " " +
                ShellQuote(dir / "data.bin"))
                .ExitCode,
            0);
  EXPECT_EQ(testing::ReadFile(dir / "two.zip"), testing::ReadFile(dir / "set.z02"));
}

TEST(ZipCommand, OneThreadAndSeveralWriteTheSameArchive) {
  TempDir dir;
  // One 9 MiB text file plus 40 small files of growing size give several threads work to share.
  WriteFile(dir / "tree/large.txt", testing::TextLines(9 << 20, 5));
  for (int i = 0; i < 40; ++i)
    WriteFile(dir / ("tree/small" + std::to_string(i) + ".txt"), testing::TextLines(500 * i, i));
  for (const char* threads : {"1", "2", "4"}) {
    auto result =
        Zip(std::string("--threads ") + threads + " " +
            ShellQuote(dir / (std::string(threads) + ".zip")) + " " + ShellQuote(dir / "tree"));
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
  }
  testing::ExpectUnzipAccepts(dir / "1.zip");
  // Comparing with == keeps a failure from printing megabytes of archive; the archive's bytes must
  // not depend on the number of threads.
  EXPECT_TRUE(testing::ReadFile(dir / "1.zip") == testing::ReadFile(dir / "2.zip"));
  EXPECT_TRUE(testing::ReadFile(dir / "1.zip") == testing::ReadFile(dir / "4.zip"));
}

TEST(ZipCommand, FailuresPrintTheMessageAndExitWithOne) {
  TempDir dir;
  struct Case {
    std::string Arguments;
    std::string Output;
  };
  // A missing source file, and a --volume request the spanned set cannot satisfy; both must fail
  // before out.zip is left on disk.
  const Case cases[] = {
      {ShellQuote(dir / "out.zip") + " " + ShellQuote(dir / "missing"),
       "vorlanth: Error reading source file: " + (dir / "missing") + "\n"},
      {"--span 100 --volume 3 " + ShellQuote(dir / "out.zip") + " " + ShellQuote(dir.Path()),
       "vorlanth: Incorrect parameters to produce single disk from spanned set\n"},
  };
  for (const Case& c : cases) {
    auto result = Zip(c.Arguments);
    EXPECT_EQ(result.ExitCode, 1) << c.Arguments;
    EXPECT_EQ(result.Output, c.Output);
  }
  EXPECT_FALSE(testing::FileExists(dir / "out.zip"));
  // Each malformed command line, from an empty one to a non-numeric --threads, must exit with 1
  // and print the zip usage.
  for (const char* usage :
       {"", "only-an-archive.zip", "--span 0 a.zip b", "--split a.zip b", "--bogus a.zip b",
        "--root", "--threads 0 a.zip b", "--threads many a.zip b"}) {
    auto result = Zip(usage);
    EXPECT_EQ(result.ExitCode, 1) << usage;
    EXPECT_NE(result.Output.find("vorlanth: usage: vorlanth zip"), std::string::npos)
        << result.Output;
  }
  auto help = Zip("--help");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Output.find("--keep-paths"), std::string::npos);
  EXPECT_EQ(RunCommand(ShellQuote(testing::CliPath()) + " frobnicate").ExitCode, 1);
}

// --name names entries, not arguments: after a folder, the names go to the files inside it.
TEST(ZipCommand, NamesGoToEntriesInOrderAsTheHelpSays) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "alpha");
  WriteFile(dir / "tree/b.txt", "beta");
  WriteFile(dir / "c.txt", "gamma");
  // The three names go to entries in order: tree's a.txt and b.txt take the first two, then c.txt
  // takes the third.
  auto result = Zip("--name first --name second --name third " + ShellQuote(dir / "out.zip") + " " +
                    ShellQuote(dir / "tree") + " " + ShellQuote(dir / "c.txt"));
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  testing::ExpectPythonReads(dir / "out.zip",
                             {{"first", "alpha"}, {"second", "beta"}, {"third", "gamma"}});
  const std::string help = Zip("--help").Output;
  // Matches the help text including its line break and indent, so rewrapping the help breaks this
  // check.
  EXPECT_NE(help.find("the n-th --name names the n-th\n"
                      "                 entry of the archive, the files found in a directory"),
            std::string::npos)
      << help;
}

// A FIFO in a tree would hold a blocking read for ever; it is left out.
TEST(ZipCommand, ATreeWithAFifoIsArchivedWithoutIt) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "alpha");
  ASSERT_EQ(::mkfifo((dir / "tree/pipe").c_str(), 0644), 0);
  // Zip must skip the pipe rather than open and read it, or this call would never return.
  auto result = Zip(ShellQuote(dir / "out.zip") + " " + ShellQuote(dir / "tree"));
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  testing::ExpectToolsAccept(dir / "out.zip", {{"a.txt", "alpha"}});
}

// A path argument that is not UTF-8 reaches the file system byte for byte.
TEST(ZipCommand, ALatin1PathArgumentIsArchived) {
  TempDir dir;
  // \xE9 on its own is not valid UTF-8; the file is created and read under exactly these bytes.
  WriteFile(dir / "lat\xE9.txt", "latin");
  auto result = Zip(ShellQuote(dir / "out.zip") + " " + ShellQuote(dir / "lat\xE9.txt"));
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  // The entry name is the same character in UTF-8, so the name is converted for the archive while
  // the file is opened by its raw bytes.
  testing::ExpectToolsAccept(dir / "out.zip", {{"lat\xC3\xA9.txt", "latin"}});
}

}  // namespace
}  // namespace vorlanth
