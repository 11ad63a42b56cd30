// The one-line progress display of the commands that work through entries: how many of how
// many, the bytes done, the rate and the entry at hand, redrawn in place on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace vorlanth::cli {

struct ProgressState {
  size_t Done = 0;           // entries finished
  size_t Total = 0;          // entries in all
  uint64_t Bytes = 0;        // bytes of the entries finished
  uint64_t TotalBytes = 0;   // bytes of all entries; 0 when not known
  double Seconds = 0;        // since the work began
  std::string_view Current;  // the entry being worked on, UTF-8; empty when none
};

// "1.5 KiB", "12.0 MiB", "734 B": binary units, one decimal from KiB on.
std::string FormatBytes(uint64_t bytes);
// One line of at most `width` columns (a UTF-8 character counts as one), no line break:
//   "3/10 entries  1.2 MiB of 4.0 MiB  850.0 KiB/s  docs/name.txt"
// The rate is left out until some bytes and time have passed; the entry's name is cut at its
// beginning ("...") to fit, and left out when nothing of it fits.
std::string FormatProgress(const ProgressState& state, size_t width);

// Draws the line on stderr, replacing itself, and erases it when the display ends. It shows
// only when asked (not quiet) and when both stdout and stderr are terminals, so that nothing
// of it reaches a file, a pipe or a log. Redraws come at most ten times a second, except the
// first. Usage: construct with the totals, call Update as the work goes on.
class ProgressDisplay {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ProgressDisplay(bool quiet, size_t totalEntries, uint64_t totalBytes = 0);
  // For tests: shown whatever the terminals are, to `out`, with its own clock and width.
  ProgressDisplay(std::FILE* out, size_t width, Clock clock, size_t totalEntries,
                  uint64_t totalBytes = 0);
  // Finish().
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // `done` entries of `bytes` bytes are finished; `current` is being worked on.
  void Update(size_t done, uint64_t bytes, std::string_view current);
  // Erases the line, so that a message can be printed in its place; nothing is drawn after.
  void Finish();
  bool Shown() const { return FOut != nullptr; }

  // Whether the display would show for a command run with or without -q.
  static bool Wanted(bool quiet);

 private:
  std::FILE* FOut = nullptr;
  size_t FWidth = 80;
  Clock FClock;
  std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLastDraw;
  bool FDrawn = false;
  size_t FTotal;
  uint64_t FTotalBytes;
};

}  // namespace vorlanth::cli
