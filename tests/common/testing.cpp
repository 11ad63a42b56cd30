// Test helpers shared by every suite.
#include "tests/common/testing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorlanth::testing {

namespace fs = std::filesystem;

// Creates the folder under the system's temporary directory.
TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer that
  // std::string::data() gives.
  std::string pattern = (fs::path(parent) / "vorlanth-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

// Every error is swallowed through the error_code overloads, so the destructor never throws.
TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(FPath, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Adding owner read, write and execute lets read-only folders be entered and emptied, and
    // read-only files removed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(FPath, ignored);
}

// Plain concatenation with no normalising; the name may hold subfolders, for example "src/f0.txt".
std::string TempDir::operator/(std::string_view name) const {
  return FPath + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view content) {
  fs::path target(path);
  // Missing parent folders are created, so callers can write deep paths into a fresh TempDir.
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteSparseFile(const std::string& path, uint64_t size) {
  WriteFile(path, "");
  // Only the size is set, without writing data; on file systems that support holes, a large size
  // costs almost no disk space.
  fs::resize_file(path, size);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) {
  // symlink_status counts a dangling symbolic link as existing.
  return fs::exists(fs::symlink_status(path));
}

// Lists one level only, sorted; throws if the folder does not exist.
std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string PseudoRandomBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // Scrambles the seed, then runs a xorshift step per byte and keeps its top byte, so the same
  // seed always gives the same bytes.
  uint32_t state = seed * 2654435761u + 1;
  for (char& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = char(state >> 24);
  }
  return bytes;
}

std::string TextLines(size_t size, uint32_t seed) {
  static constexpr std::array<const char*, 8> kWords = {
      "archive ", "volume ", "entry ", "deflate ", "header ", "central ", "record ", "stream "};
  std::string text;
  uint32_t state = seed + 7;
  while (text.size() < size) {
    // A linear congruential step picks one of the eight words; about one step in nine also appends
    // CRLF.
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % kWords.size()];
    if ((state >> 8) % 9 == 0) text += "\r\n";
  }
  // Cuts the last word short so the result is exactly size bytes; size 0 gives an empty string.
  text.resize(size);
  return text;
}

std::string MessageWhenFilesStopAt(uint64_t bytes, const std::function<void()>& action) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    close(channel[0]);
    const rlimit limit{bytes, bytes};
    // Writes past the given size now fail for the child alone; ignoring SIGXFSZ makes such a write
    // return an error instead of killing the child.
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    std::string message = "(no exception)";
    try {
      action();
    } catch (const std::exception& error) {
      message = error.what();
    }
    const bool sent = write(channel[1], message.data(), message.size()) == ssize_t(message.size());
    // _exit skips atexit handlers and static destructors belonging to the copied test process.
    _exit(sent ? 0 : 1);
  }
  // The parent must close its own write end, or the read loop would never see end-of-file after
  // the child exits.
  close(channel[1]);
  std::string message;
  char piece[4096];
  for (ssize_t n; (n = read(channel[0], piece, sizeof piece)) > 0;)
    message.append(piece, size_t(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(the child process failed: status " + std::to_string(status) + ")";
  return message;
}

// Date bits 9-15 count years since 1980, bits 5-8 give the month and 0-4 the day; time bits 11-15
// give hours, 5-10 minutes and 0-4 seconds halved. For example, date 0x21 decodes to 1980-01-01,
// read as UTC by timegm.
std::time_t DecodeDosStamp(uint16_t time, uint16_t date) {
  struct tm fields {};
  fields.tm_year = 80 + (date >> 9);
  fields.tm_mon = ((date >> 5) & 15) - 1;
  fields.tm_mday = date & 31;
  fields.tm_hour = time >> 11;
  fields.tm_min = (time >> 5) & 63;
  fields.tm_sec = (time & 31) * 2;
  return timegm(&fields);
}

::testing::AssertionResult StampTakenBetween(uint16_t time, uint16_t date, std::time_t before,
                                             std::time_t after) {
  const std::time_t stamp = DecodeDosStamp(time, date);
  // DOS stamps have two-second resolution, so before is rounded down to even: before 1001 accepts
  // a stamp of 1000.
  if (stamp >= before - before % 2 && stamp <= after) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "stamp " << stamp << " is not within [" << before << ", " << after << "]";
}

uint32_t Crc32(std::string_view data) {
  // Starts from 0, the initial value zlib uses for a new CRC-32.
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  // stderr is merged into the captured output; a popen failure returns the result unchanged.
  std::string full = commandLine + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.Output.append(buffer.data(), n);
  int status = pclose(pipe);
  // A process killed by a signal reports -1.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CliPath() {
  // Both paths come from macros set when the tests are built.
  return VORLANTH_CLI_PATH;
}

std::string SourcePath(std::string_view relative) {
  return std::string(VORLANTH_SOURCE_DIR) + "/" + std::string(relative);
}

void ExpectUnzipAccepts(const std::string& archive) {
  CommandResult result = RunCommand("unzip -t " + ShellQuote(archive));
  EXPECT_EQ(result.ExitCode, 0) << "unzip -t " << archive << ":\n" << result.Output;
}

void Expect7zAccepts(const std::string& archive) {
  // -bd turns off 7-Zip's progress indicator so the output stays readable in failure messages.
  CommandResult result = RunCommand("7zz t -bd " + ShellQuote(archive));
  EXPECT_EQ(result.ExitCode, 0) << "7zz t " << archive << ":\n" << result.Output;
}

std::string Listing(const std::vector<ExpectedEntry>& entries) {
  std::string listing;
  for (const ExpectedEntry& entry : entries) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(entry.Content));
    // One line per entry: name, size and lowercase 8-digit CRC, separated by tabs, which the
    // zipcheck scripts' output must match exactly.
    listing += entry.Name + "\t" + std::to_string(entry.Content.size()) + "\t" + crc + "\n";
  }
  return listing;
}

namespace {

std::string ToolListing(const std::string& tool, const std::string& script,
                        const std::string& archive) {
  CommandResult result =
      RunCommand(tool + " " + ShellQuote(SourcePath(script)) + " " + ShellQuote(archive));
  EXPECT_EQ(result.ExitCode, 0) << script << " " << archive << ":\n" << result.Output;
  // A failed run is already recorded as a test failure; returning an empty listing makes the
  // caller's comparison fail as well.
  return result.ExitCode == 0 ? result.Output : "";
}

}  // namespace

std::string PythonListing(const std::string& archive) {
  return ToolListing("python3", "tests/common/zipcheck.py", archive);
}

std::string PhpListing(const std::string& archive) {
  return ToolListing("php", "tests/common/zipcheck.php", archive);
}

void ExpectPythonReads(const std::string& archive, const std::vector<ExpectedEntry>& entries) {
  EXPECT_EQ(PythonListing(archive), Listing(entries)) << "zipfile listing of " << archive;
}

void ExpectToolsAccept(const std::string& archive, const std::vector<ExpectedEntry>& entries) {
  // Three separate readers each check the archive independently; only the Python check also
  // compares names and contents.
  ExpectUnzipAccepts(archive);
  Expect7zAccepts(archive);
  ExpectPythonReads(archive, entries);
}

}  // namespace vorlanth::testing
