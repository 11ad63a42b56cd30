// The progress display: the line's text, and drawing it in place on a terminal.
#include "tools/vorlanth/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace vorlanth::cli {

namespace {

// 100 ms between draws, which gives at most ten redraws a second.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Erases the line the cursor is on, after moving to its start.
constexpr const char* kEraseLine = "\r\033[K";

// Counts each byte that is not a UTF-8 continuation byte. A two-byte character counts as one
// column.
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (char c : text)
    columns += (uint8_t(c) & 0xC0) != 0x80;  // continuation bytes take no column
  return columns;
}

// The end of `text` that fits in `columns` columns, behind "...".
std::string TailFitting(std::string_view text, size_t columns) {
  // Example: "abcdefgh" in 6 columns leaves 3 for the tail, which gives "...fgh". With 3 or fewer
  // columns, "..." alone would fill the room, so nothing is returned.
  if (Columns(text) <= columns) return std::string(text);
  if (columns <= 3) return {};
  size_t keep = columns - 3;
  size_t start = text.size();
  while (start > 0 && keep > 0) {
    --start;
    if ((uint8_t(text[start]) & 0xC0) != 0x80) --keep;
  }
  // Not in the middle of a character.
  while (start < text.size() && (uint8_t(text[start]) & 0xC0) == 0x80)
    ++start;
  return "..." + std::string(text.substr(start));
}

// The width is taken from stderr, where the line is drawn. When the ioctl fails or reports zero
// columns, 80 is used.
size_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string FormatBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  // Example: 1536 gives "1.5 KiB". Units stop at TiB, so larger sizes show as many TiB.
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = double(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FormatProgress(const ProgressState& state, size_t width) {
  std::string line = std::to_string(state.Done) + "/" + std::to_string(state.Total) + " entries  " +
                     FormatBytes(state.Bytes);
  if (state.TotalBytes > 0) line += " of " + FormatBytes(state.TotalBytes);
  // Below 10 ms, dividing by the elapsed time would show wildly large rates, so the rate waits
  // until then.
  if (state.Bytes > 0 && state.Seconds >= 0.01)
    line += "  " + FormatBytes(uint64_t(double(state.Bytes) / state.Seconds)) + "/s";
  // The last column stays free: writing there makes some terminals wrap.
  const size_t room = width > 0 ? width - 1 : 0;
  // The name is added only when at least one column is left for it after the two separating
  // spaces.
  if (!state.Current.empty() && Columns(line) + 2 < room)
    line += "  " + TailFitting(state.Current, room - Columns(line) - 2);
  // Cuts the whole line when the counts alone are wider than the room.
  if (Columns(line) > room) line = TailFitting(line, room);
  return line;
}

bool ProgressDisplay::Wanted(bool quiet) {
  // Both streams must be terminals: stdout redirected to a file also hides the line.
  return !quiet && isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

ProgressDisplay::ProgressDisplay(bool quiet, size_t totalEntries, uint64_t totalBytes)
    : FClock(std::chrono::steady_clock::now),
      FStart(FClock()),
      FTotal(totalEntries),
      FTotalBytes(totalBytes) {
  // When the display is not wanted, FOut stays null, and that turns Update and Finish into no-ops.
  if (Wanted(quiet)) {
    FOut = stderr;
    FWidth = TerminalWidth();
  }
}

ProgressDisplay::ProgressDisplay(std::FILE* out, size_t width, Clock clock, size_t totalEntries,
                                 uint64_t totalBytes)
    : FOut(out),
      FWidth(width),
      FClock(std::move(clock)),
      FStart(FClock()),
      FTotal(totalEntries),
      FTotalBytes(totalBytes) {}

ProgressDisplay::~ProgressDisplay() {
  Finish();
}

// The line is erased only if something was drawn. Clearing FOut stops any later Update and keeps
// the destructor from erasing a second time.
void ProgressDisplay::Finish() {
  if (FOut != nullptr && FDrawn) {
    std::fputs(kEraseLine, FOut);
    std::fflush(FOut);
  }
  FOut = nullptr;
}

void ProgressDisplay::Update(size_t done, uint64_t bytes, std::string_view current) {
  if (FOut == nullptr) return;
  const auto now = FClock();
  // The first call always draws. A later call within the interval is dropped rather than delayed,
  // and that includes a final one.
  if (FDrawn && now - FLastDraw < kRedrawInterval) return;
  FLastDraw = now;
  FDrawn = true;
  const ProgressState state{
      done,   FTotal, bytes, FTotalBytes, std::chrono::duration<double>(now - FStart).count(),
      current};
  std::fprintf(FOut, "%s%s", kEraseLine, FormatProgress(state, FWidth).c_str());
  std::fflush(FOut);
}

}  // namespace vorlanth::cli
