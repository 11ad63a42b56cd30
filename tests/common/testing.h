// Test helpers: scratch folders, small file utilities and the real tools that judge our archives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlanth::testing {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  // The same under another folder, such as /dev/shm for large sparse files that read fast.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return FPath; }
  // Path of `name` inside the folder (nothing is created).
  std::string operator/(std::string_view name) const;

 private:
  std::string FPath;
};

// Writes a file, creating its missing parent folders.
void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);
// A file of `size` zeros that takes no disk space (a hole), creating its missing parents.
void WriteSparseFile(const std::string& path, uint64_t size);
bool FileExists(const std::string& path);
// Names in a folder, sorted byte-wise.
std::vector<std::string> ListNames(const std::string& folder);

// The message of the E that `action` raises; "(no exception)" when it raises none.
template <class E>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& error) {
    return error.what();
  }
  return "(no exception)";
}

// Deterministic bytes: text-like or incompressible, for sources of known content.
std::string PseudoRandomBytes(size_t size, uint32_t seed);
// Text as the byte arrays the objects take and give, and back.
inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}
inline std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
std::string TextLines(size_t size, uint32_t seed);

uint32_t Crc32(std::string_view data);

// The moment (seconds since 1970, UTC) that MS-DOS time and date words name, decoded here and
// not by the platform, so that a field confused on both sides still fails a test.
std::time_t DecodeDosStamp(uint16_t time, uint16_t date);
// Success when the stamp was taken between `before` and `after`, both std::time(nullptr) read
// around the call; the stamp's two-second steps and a busy machine cannot fail it.
::testing::AssertionResult StampTakenBetween(uint16_t time, uint16_t date, std::time_t before,
                                             std::time_t after);

// A disk that fills up: runs `action` in a child process whose files may not grow past `bytes`
// (RLIMIT_FSIZE; SIGXFSZ ignored, so that the write fails with EFBIG instead of ending it) and
// returns the message of what it threw, "(no exception)" when it threw nothing. What the
// action changes in memory stays in the child; what it writes to disk shows in the parent.
std::string MessageWhenFilesStopAt(uint64_t bytes, const std::function<void()>& action);

struct CommandResult {
  int ExitCode = -1;
  std::string Output;  // stdout and stderr together
};
// Runs a shell command line and captures its output.
CommandResult RunCommand(const std::string& commandLine);
std::string ShellQuote(std::string_view text);

// The command-line tool built beside the tests.
std::string CliPath();
// A file of the repository's source tree.
std::string SourcePath(std::string_view relative);

struct ExpectedEntry {
  std::string Name;     // stored name, UTF-8
  std::string Content;  // uncompressed bytes
};

// Each check records a test failure (with the tool's output) when the tool rejects the archive.
void ExpectUnzipAccepts(const std::string& archive);
void Expect7zAccepts(const std::string& archive);
// Python's zipfile: testzip() finds nothing, and names, sizes and CRCs equal `entries` in order.
void ExpectPythonReads(const std::string& archive, const std::vector<ExpectedEntry>& entries);

// "name\tsize\tcrc\n" for each entry, the CRC-32 in 8 lower-case hex digits: what the two
// listings below print.
std::string Listing(const std::vector<ExpectedEntry>& entries);
// The listing of an archive by Python's zipfile (after testzip()) and by PHP's ZipArchive
// (opened with CHECKCONS, each entry read whole and checked); a test failure, with the tool's
// output, when the tool rejects the archive.
std::string PythonListing(const std::string& archive);
std::string PhpListing(const std::string& archive);
// All three of the above.
void ExpectToolsAccept(const std::string& archive, const std::vector<ExpectedEntry>& entries);

}  // namespace vorlanth::testing
