// The progress display: its line of text, its redraws on a clock of the test's own, and on a
// real pseudo-terminal for zip, extract and test (off with -q and when output is redirected).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/common/testing.h"
#include "tools/vorlanth/progress.h"

namespace vorlanth {
namespace {

using cli::FormatBytes;
using cli::FormatProgress;
using cli::ProgressDisplay;
using cli::ProgressState;
using testing::ShellQuote;

TEST(ProgressText, BytesInBinaryUnits) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {5u << 20, "5.0 MiB"},
      {(3ull << 30) / 2, "1.5 GiB"},
      {5ull << 40, "5.0 TiB"},
      {5ull << 50, "5120.0 TiB"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(FormatBytes(bytes), text) << bytes;
}

TEST(ProgressText, EntriesBytesRateAndName) {
  ProgressState state{3, 10, 1536, 4u << 20, 2.0, "docs/name.txt"};
  EXPECT_EQ(FormatProgress(state, 80), "3/10 entries  1.5 KiB of 4.0 MiB  768 B/s  docs/name.txt");
  // No rate before bytes and time have passed; no total when unknown; no name when none.
  EXPECT_EQ(FormatProgress({0, 2, 0, 0, 0.0, "a"}, 80), "0/2 entries  0 B  a");
  EXPECT_EQ(FormatProgress({1, 2, 100, 0, 0.0, ""}, 80), "1/2 entries  100 B");
}

TEST(ProgressText, FitsTheWidthCuttingTheNameAtItsStart) {
  const std::string name =
      "folder/sub/Gr\xC3\xBC\xC3\x9F"
      "e-and-a-long-name.txt";
  for (size_t width : {20u, 30u, 40u, 50u, 60u, 200u}) {
    const std::string line = FormatProgress({1, 9, 10, 0, 0.0, name}, width);
    size_t columns = 0;
    for (char c : line)
      columns += (uint8_t(c) & 0xC0) != 0x80;
    EXPECT_LE(columns, width - 1) << width << " " << line;
    EXPECT_TRUE(line.starts_with("1/9 entries  10 B")) << line;
    if (width >= 60) {
      EXPECT_TRUE(line.ends_with(name)) << line;
    }
    // Never half a character.
    EXPECT_NE(uint8_t(line.back()) & 0xC0, 0xC0) << line;
  }
  EXPECT_EQ(FormatProgress({1, 9, 10, 0, 0.0, name}, 30), "1/9 entries  10 B  ...ame.txt");
}

// A display drawing into memory, on a clock the test moves.
class ProgressDrawing : public ::testing::Test {
 protected:
  void SetUp() override { FOut = open_memstream(&FBuffer, &FSize); }
  void TearDown() override {
    std::fclose(FOut);
    std::free(FBuffer);
  }
  std::string Drawn() {
    std::fflush(FOut);
    return std::string(FBuffer, FSize);
  }
  ProgressDisplay::Clock Clock() {
    return [this] { return std::chrono::steady_clock::time_point(FNow); };
  }

  std::FILE* FOut = nullptr;
  char* FBuffer = nullptr;
  size_t FSize = 0;
  std::chrono::milliseconds FNow{1000};
};

TEST_F(ProgressDrawing, RedrawsInPlaceAtMostTenTimesASecondAndErasesAtTheEnd) {
  {
    ProgressDisplay display(FOut, 80, Clock(), 3, 3000);
    display.Update(0, 0, "a");
    FNow += std::chrono::milliseconds(50);
    display.Update(1, 1000, "b");  // too soon: not drawn
    FNow += std::chrono::milliseconds(60);
    display.Update(2, 2000, "c");
    EXPECT_EQ(Drawn(),
              "\r\033[K0/3 entries  0 B of 2.9 KiB  a"
              "\r\033[K2/3 entries  2.0 KiB of 2.9 KiB  17.8 KiB/s  c");
  }
  EXPECT_TRUE(Drawn().ends_with("  c\r\033[K"));
}

TEST_F(ProgressDrawing, FinishErasesOnceAndNothingIsDrawnAfter) {
  ProgressDisplay display(FOut, 80, Clock(), 1);
  display.Finish();
  EXPECT_EQ(Drawn(), "");  // nothing was drawn, nothing to erase
  display.Update(0, 0, "x");
  EXPECT_EQ(Drawn(), "");
}

// The tool under a pseudo-terminal (util-linux's script): stdout and stderr are terminals.
testing::CommandResult OnTerminal(const std::string& arguments) {
  return testing::RunCommand(
      "script -qec " + ShellQuote(ShellQuote(testing::CliPath()) + " " + arguments) + " /dev/null");
}

TEST(ProgressOnATerminal, ZipExtractAndTestShowItUnlessQuietOrRedirected) {
  testing::TempDir dir;
  for (int i = 0; i < 3; ++i)
    testing::WriteFile(dir / ("src/f" + std::to_string(i) + ".txt"), testing::TextLines(5000, i));
  const std::string archive = ShellQuote(dir / "a.zip");
  const std::string src = ShellQuote(dir / "src");
  const std::string out = ShellQuote(dir / "out");
  struct Case {
    std::string Arguments;
    std::string Line;  // the first line drawn
  };
  const Case cases[] = {
      {"zip " + archive + " " + src, "0/3 entries  0 B of 14.6 KiB  "},
      {"extract --to " + out + " " + archive, "0/3 entries  0 B of 14.6 KiB  f0.txt"},
      {"test " + archive, "0/3 entries  0 B of 14.6 KiB  f0.txt"},
  };
  for (const Case& c : cases) {
    const testing::CommandResult shown = OnTerminal(c.Arguments);
    EXPECT_EQ(shown.ExitCode, 0) << shown.Output;
    EXPECT_TRUE(shown.Output.starts_with("\r\033[K" + c.Line)) << shown.Output;
    EXPECT_NE(shown.Output.find("\r\033[K", 4), std::string::npos) << shown.Output;
    for (const std::string& off : {c.Arguments + " -q", c.Arguments + " > /dev/null"}) {
      const testing::CommandResult hidden = OnTerminal(off);
      EXPECT_EQ(hidden.ExitCode, 0) << off << hidden.Output;
      EXPECT_EQ(hidden.Output.find("entries"), std::string::npos) << off << hidden.Output;
      EXPECT_EQ(hidden.Output.find('\033'), std::string::npos) << off << hidden.Output;
    }
  }
}

}  // namespace
}  // namespace vorlanth
