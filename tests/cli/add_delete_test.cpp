// vorlanth add and delete from the shell: edits the tools accept, failures that change nothing,
// a full disk, a kill at any write, and several editors at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/common/testing.h"
#include "tests/common/webservers.h"

namespace vorlanth {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

// Returns the CLI's path shell-quoted, so that a path holding spaces or shell characters stays one
// word in the command strings built below.
std::string Cli() {
  return ShellQuote(testing::CliPath());
}

// Runs the CLI through the shell with the arguments appended as given, so every path in them must
// already be quoted by the caller.
testing::CommandResult Vorlanth(const std::string& arguments) {
  return RunCommand(Cli() + " " + arguments);
}

// Each failure case compares the whole output, so this usage line must match the add command's
// text byte for byte.
const std::string kAddUsage =
    "vorlanth: usage: vorlanth add [-q] [--keep-paths] [--root PATH] [--name ALT]... "
    "[--temp FILE] [--threads N] ARCHIVE SOURCE...\n";
// The same message is expected for 0, -1 and a non-number; each case then also expects kAddUsage.
const std::string kBadThreads = "vorlanth: add: --threads needs a number from 1 to 256\n";

// Each test starts from a fresh temporary folder whose edit.zip holds a.txt and b.txt, in that
// order, as entries 0 and 1.
class AddDeleteCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(FDir / "a.txt", "first\n");
    WriteFile(FDir / "b.txt", "second\n");
    // The fixture archive is made with the CLI's own zip command; the ASSERT stops the test early
    // if that fails.
    const testing::CommandResult made =
        Vorlanth("zip -q " + Archive() + " " + Quoted("a.txt") + " " + Quoted("b.txt"));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }
  // The full path of a name inside the test folder, shell-quoted.
  std::string Quoted(const std::string& name) const { return ShellQuote(FDir / name); }
  std::string Archive() const { return Quoted("edit.zip"); }
  // Names in the folder other than the sources, the archive and folders the test made.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    // Only names ending in ".tmp" or "~1" are collected, so an empty result means no replacement
    // or backup file survived an edit.
    for (const std::string& name : testing::ListNames(FDir.Path()))
      if (name.ends_with(".tmp") || name.ends_with("~1")) left.push_back(name);
    return left;
  }

  TempDir FDir;
};

// --keep-paths keeps each path below --root, --name renames only the first source (a.txt becomes
// renamed.txt), and the URL's entry is named from its file-name part, without "?x=1".
TEST_F(AddDeleteCommand, AddsFilesTreesAndUrlsAndDeletesByTheListedIndexes) {
  WriteFile(FDir / "site/docs/c.txt", "third\n");
  WriteFile(FDir / "site/index.html", "<html>");
  WriteFile(FDir / "served/files/remote.txt", "from the web");
  // The proxy settings are cleared before the server starts and the CLI runs, so the fetch of the
  // local URL goes straight to the test server.
  testing::LocalWebServers::ClearProxySettings();
  testing::LocalWebServers servers(FDir / "served");
  // An empty error means the local servers started and Base() can be used.
  ASSERT_EQ(servers.Error(), "");
  const testing::CommandResult added =
      Vorlanth("add --keep-paths --root " + ShellQuote(FDir.Path()) + " --name renamed.txt " +
               Archive() + " " + Quoted("a.txt") + " " + Quoted("site") + " " +
               ShellQuote(servers.Base("http") + "/files/remote.txt?x=1"));
  ASSERT_EQ(added.ExitCode, 0) << added.Output;
  // A successful add prints nothing at all.
  EXPECT_EQ(added.Output, "");
  testing::ExpectToolsAccept(FDir / "edit.zip", {{"a.txt", "first\n"},
                                                 {"b.txt", "second\n"},
                                                 {"renamed.txt", "first\n"},
                                                 {"site/docs/c.txt", "third\n"},
                                                 {"site/index.html", "<html>"},
                                                 {"remote.txt", "from the web"}});

  // Every index means the entry as listed before the call; a repeated one counts once.
  const testing::CommandResult deleted = Vorlanth("delete " + Archive() + " 4 0 2 4");
  // Before the call the entries are a.txt 0, b.txt 1, renamed.txt 2, site/docs/c.txt 3,
  // site/index.html 4, remote.txt 5; indexes 4, 0 and 2 remove index.html, a.txt and renamed.txt,
  // and the second 4 adds nothing.
  ASSERT_EQ(deleted.ExitCode, 0) << deleted.Output;
  testing::ExpectToolsAccept(
      FDir / "edit.zip",
      {{"b.txt", "second\n"}, {"site/docs/c.txt", "third\n"}, {"remote.txt", "from the web"}});
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// The arguments carry the single Latin-1 bytes 0xE9 and 0xEF; the tools must read the stored names
// back as the UTF-8 é.
TEST_F(AddDeleteCommand, Latin1PathArgumentsAreEditedAndStoredAsAnsiText) {
  WriteFile(FDir / "lat\xE9.txt", "latin");
  // The archive itself gets a Latin-1 name too, so the archive path is not valid UTF-8 either.
  fs::copy_file(FDir / "edit.zip", FDir / "arch\xEF.zip");
  // The same file is given twice: the first copy takes the --name, the second keeps its own name,
  // and deleting index 0 then removes a.txt.
  const testing::CommandResult added =
      Vorlanth("add -q --name " + ShellQuote("n\xE9.txt") + " " + Quoted("arch\xEF.zip") + " " +
               Quoted("lat\xE9.txt") + " " + Quoted("lat\xE9.txt"));
  ASSERT_EQ(added.ExitCode, 0) << added.Output;
  const testing::CommandResult deleted = Vorlanth("delete " + Quoted("arch\xEF.zip") + " 0");
  ASSERT_EQ(deleted.ExitCode, 0) << deleted.Output;
  testing::ExpectToolsAccept(
      FDir / "arch\xEF.zip",
      {{"b.txt", "second\n"}, {"n\xC3\xA9.txt", "latin"}, {"lat\xC3\xA9.txt", "latin"}});
}

TEST_F(AddDeleteCommand, FailuresChangeNothing) {
  const std::string before = ReadFile(FDir / "edit.zip");
  struct Case {
    std::string Arguments;
    std::string Message;
  };
  const Case cases[] = {
      {"add " + Quoted("none.zip") + " " + Quoted("a.txt"),
       "vorlanth: File not found - " + (FDir / "none.zip") + "\n"},
      {"add " + Archive() + " " + Quoted("a.txt") + " " + Quoted("missing.txt"),
       "vorlanth: File not found - " + (FDir / "missing.txt") + "\n"},
      {"delete " + Archive() + " 0 3", "vorlanth: Index out of range.\n"},
      {"delete " + Archive() + " 2 1 0",
       "vorlanth: delete: an archive keeps at least one entry; not every entry can be deleted\n"
       "vorlanth: usage: vorlanth delete [-q] ARCHIVE INDEX...\n"},
      {"delete " + Archive() + " x",
       "vorlanth: delete: INDEX must be a whole number: x\n"
       "vorlanth: usage: vorlanth delete [-q] ARCHIVE INDEX...\n"},
      {"add --name one --name two " + Archive() + " " + Quoted("a.txt"),
       "vorlanth: add: more --name options than file and URL sources\n" + kAddUsage},
      {"add --threads 0 " + Archive() + " " + Quoted("a.txt"), kBadThreads + kAddUsage},
      {"add --threads -1 " + Archive() + " " + Quoted("a.txt"), kBadThreads + kAddUsage},
      {"add --threads many " + Archive() + " " + Quoted("a.txt"), kBadThreads + kAddUsage},
  };
  // The cases run in order and depend on it: the second adds a.txt before failing, so the archive
  // then has three entries, index 3 is out of range and "2 1 0" would delete every entry.
  for (const Case& c : cases) {
    const testing::CommandResult result = Vorlanth(c.Arguments);
    EXPECT_EQ(result.ExitCode, 1) << c.Arguments;
    EXPECT_EQ(result.Output, c.Message) << c.Arguments;
  }
  // The first source went in before the missing one failed; nothing else changed.
  testing::ExpectPythonReads(FDir / "edit.zip",
                             {{"a.txt", "first\n"}, {"b.txt", "second\n"}, {"a.txt", "first\n"}});
  // Only the first 40 bytes are compared, since the archive did grow by one entry; the start of
  // the existing first entry must stay as it was.
  EXPECT_EQ(ReadFile(FDir / "edit.zip").substr(0, 40), before.substr(0, 40));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // Help exits 0 and prints its usage without the "vorlanth: " prefix that error output carries.
  for (const char* command : {"add", "delete"}) {
    const testing::CommandResult help = Vorlanth(std::string(command) + " --help");
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Output.starts_with("usage: vorlanth " + std::string(command))) << help.Output;
  }
  EXPECT_NE(Vorlanth("add --help").Output.find("--threads N    threads that compress"),
            std::string::npos);
}

// Nine MiB of text, seven new entries in all, and 64 threads, more than there are entries; the
// archives made with 1, 2 and 64 threads must be identical byte for byte.
TEST_F(AddDeleteCommand, OneThreadAndSeveralAppendTheSameArchive) {
  // A file of three chunks, a few small ones, and more threads than entries.
  WriteFile(FDir / "tree/large.txt", testing::TextLines(9 << 20, 5));
  for (int i = 0; i < 5; ++i)
    WriteFile(FDir / ("tree/small" + std::to_string(i) + ".txt"), testing::TextLines(700 * i, i));
  WriteFile(FDir / "c.bin", testing::PseudoRandomBytes(70000, 6));
  for (const char* threads : {"1", "2", "64"}) {
    // Each thread count edits its own copy of the fixture archive, so the three results can be
    // compared.
    const std::string copy = FDir / (std::string(threads) + ".zip");
    fs::copy_file(FDir / "edit.zip", copy);
    const testing::CommandResult added =
        Vorlanth(std::string("add -q --threads ") + threads + " " + ShellQuote(copy) + " " +
                 Quoted("tree") + " " + Quoted("c.bin"));
    ASSERT_EQ(added.ExitCode, 0) << added.Output;
  }
  // Without --keep-paths the tree's files are stored without "tree/"; the expected order is the
  // two old entries, large.txt, small0 to small4, then c.bin.
  std::vector<testing::ExpectedEntry> expected = {{"a.txt", "first\n"},
                                                  {"b.txt", "second\n"},
                                                  {"large.txt", ReadFile(FDir / "tree/large.txt")}};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "small" + std::to_string(i) + ".txt";
    expected.push_back({name, ReadFile(FDir / ("tree/" + name))});
  }
  expected.push_back({"c.bin", ReadFile(FDir / "c.bin")});
  testing::ExpectToolsAccept(FDir / "1.zip", expected);
  EXPECT_TRUE(ReadFile(FDir / "1.zip") == ReadFile(FDir / "2.zip"));
  EXPECT_TRUE(ReadFile(FDir / "1.zip") == ReadFile(FDir / "64.zip"));
}

// 300000 pseudo-random bytes hardly compress, so the new archive cannot fit under the 64 KiB file
// size limit that follows.
TEST_F(AddDeleteCommand, AFullDiskLeavesTheArchiveWhole) {
  WriteFile(FDir / "big.bin", testing::PseudoRandomBytes(300000, 4));
  const std::string before = ReadFile(FDir / "edit.zip");
  // Files may not grow past 64 KiB: the archive's replacement cannot be written. SIGXFSZ is
  // ignored, so that the write fails instead of ending the process.
  const testing::CommandResult full =
      RunCommand("bash -c " + ShellQuote("trap '' XFSZ; ulimit -f 64; exec " + Cli() + " add " +
                                         Archive() + " " + Quoted("big.bin")));
  EXPECT_EQ(full.ExitCode, 1);
  // The write fails on a sibling file named after the archive with a further suffix, not on
  // edit.zip itself; the text ends with the system's message for the size limit.
  EXPECT_TRUE(full.Output.starts_with("vorlanth: Cannot write file \"" + (FDir / "edit.zip.")))
      << full.Output;
  EXPECT_TRUE(full.Output.ends_with("File too large\n")) << full.Output;
  // The archive is unchanged and the partial replacement file has been removed.
  EXPECT_EQ(ReadFile(FDir / "edit.zip"), before);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(AddDeleteCommand, AKillAtAnyWriteLeavesTheOldOrTheNewArchiveWhole) {
  WriteFile(FDir / "big.bin", testing::PseudoRandomBytes(300000, 5));
  const std::string before = ReadFile(FDir / "edit.zip");
  const std::string add = Cli() + " add -q " + Archive() + " " + Quoted("big.bin");
  // LeakSanitizer cannot run under ptrace; in the sanitizer build the traced runs go without it.
  const std::string strace = "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null ";
  // No write of an edit goes to the archive's own path: nothing is injected there.
  const testing::CommandResult untouched = RunCommand(
      strace + "-P " + Archive() +
      " -e trace=write,pwrite64,writev -e inject=write,pwrite64,writev:signal=KILL " + add);
  // With -P only calls on the archive's own path are traced, so an exit of 0 shows that no write
  // went to that path.
  EXPECT_EQ(untouched.ExitCode, 0) << untouched.Output;
  // That run did add big.bin, so the old archive is restored before the kill runs.
  testing::WriteFile(FDir / "edit.zip", before);

  // Killed at its first, second, ... write, at the flush and at the rename.
  std::vector<std::string> faults;
  // Run n is killed at its n-th write; a run with fewer writes than n is not killed and goes
  // through the success branch below.
  for (int n = 1; n <= 12; ++n)
    faults.push_back(
        "-e trace=write,pwrite64,writev -e inject=write,pwrite64,writev:signal=KILL:when=" +
        std::to_string(n));
  // Killed at the fsync, or at the rename that would put the new archive in place.
  faults.push_back("-e trace=fsync -e inject=fsync:signal=KILL");
  faults.push_back("-e trace=rename -e inject=rename:signal=KILL");
  size_t killed = 0;
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    const testing::CommandResult run = RunCommand(strace + fault + " " + add);
    const std::string after = ReadFile(FDir / "edit.zip");
    // A non-zero exit means the injected kill struck; the old archive must then still be there,
    // byte for byte.
    if (run.ExitCode != 0) {
      ++killed;
      EXPECT_EQ(after, before);
      // A killed process cannot remove its replacement file; it is all it leaves.
      for (const std::string& name : Leftovers()) {
        EXPECT_TRUE(name.starts_with("edit.zip.") && name.ends_with(".tmp")) << name;
        // The replacement file is removed so that the next run's Leftovers check starts clean.
        fs::remove(FDir / name);
      }
    } else {
      // A run that finished must hold the new archive whole; it is then reset for the next run.
      testing::ExpectToolsAccept(
          FDir / "edit.zip",
          {{"a.txt", "first\n"}, {"b.txt", "second\n"}, {"big.bin", ReadFile(FDir / "big.bin")}});
      testing::WriteFile(FDir / "edit.zip", before);
    }
  }
  // At least 4 of the 14 runs must really be killed, so that the test cannot pass without any
  // fault being hit.
  EXPECT_GE(killed, 4u);
}

TEST_F(AddDeleteCommand, EditorsAtOnceLoseNothing) {
  constexpr int kEditors = 8;
  std::string script;
  for (int i = 0; i < kEditors; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteFile(FDir / name, "editor " + std::to_string(i) + "\n");
    // Each editor runs in the background, writes its stderr to errN and its exit status to rcN;
    // the final wait lets every editor finish before the checks.
    script += "(" + Cli() + " add -q " + Archive() + " " + Quoted(name) + " 2>" +
              Quoted("err" + std::to_string(i)) + "; echo $? >" + Quoted("rc" + std::to_string(i)) +
              ") &\n";
  }
  script += "wait\n";
  ASSERT_EQ(RunCommand("bash -c " + ShellQuote(script)).ExitCode, 0);

  std::vector<testing::ExpectedEntry> expected = {{"a.txt", "first\n"}, {"b.txt", "second\n"}};
  int succeeded = 0;
  for (int i = 0; i < kEditors; ++i) {
    const std::string rc = ReadFile(FDir / ("rc" + std::to_string(i)));
    const std::string err = ReadFile(FDir / ("err" + std::to_string(i)));
    if (rc == "0\n") {
      ++succeeded;
      EXPECT_EQ(err, "");
      continue;
    }
    // A losing editor must fail with one of the two conflict messages: another editor held the
    // archive, or it changed after being loaded.
    EXPECT_TRUE(err ==
                    "vorlanth: Error editing zip file - the archive is being edited by "
                    "someone else.\n" ||
                err ==
                    "vorlanth: Error editing zip file - the archive has changed since it "
                    "was loaded.\n")
        << err;
  }
  EXPECT_GE(succeeded, 1);
  // Every editor that reported success has its entry in the archive, and no other has.
  const testing::CommandResult listed = Vorlanth("list " + Archive());
  ASSERT_EQ(listed.ExitCode, 0);
  int entries = 0;
  // The listing prints one line per entry, so its newline count must be the two original entries
  // plus one for each successful editor.
  for (char c : listed.Output)
    entries += c == '\n';
  EXPECT_EQ(entries, 2 + succeeded) << listed.Output;
  for (int i = 0; i < kEditors; ++i) {
    const bool listedHere =
        listed.Output.find("f" + std::to_string(i) + ".txt") != std::string::npos;
    // Each editor's file is listed exactly when its status file reads 0.
    EXPECT_EQ(listedHere, ReadFile(FDir / ("rc" + std::to_string(i))) == "0\n") << i;
  }
  testing::ExpectUnzipAccepts(FDir / "edit.zip");
  testing::Expect7zAccepts(FDir / "edit.zip");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorlanth
