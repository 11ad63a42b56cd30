// What the fuzz targets share: the abort on a broken contract, a scratch folder per process,
// whole-file reads and writes, the cutting of an input into parts and the extraction checks.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/zipwriter.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace vorlanth::fuzz {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A broken promise of a contract is a crash, which the fuzzer keeps as a finding.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz contract broken: %s\n", what.c_str());
  std::abort();
}

// A folder made fresh under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary folder");
    FPath = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

inline ZipString PathText(const fs::path& path) {
  return FromUtf8(path.string());
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!file.flush()) Fail("cannot write " + path.string());
}

inline Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail("cannot read " + path.string());
  return Bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names a folder holds.
inline std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

inline void ExpectNames(const fs::path& folder, const std::set<std::string>& expected) {
  if (NamesIn(folder) != expected) Fail("a file was made or removed in " + folder.string());
}

// The input cut at each occurrence of `separator` into at most `most` parts; the last part
// keeps the rest, separators included.
inline std::vector<Bytes> SplitInput(const uint8_t* data, size_t size, std::string_view separator,
                                     size_t most) {
  std::vector<Bytes> parts;
  const uint8_t* begin = data;
  const uint8_t* end = data + size;
  while (parts.size() + 1 < most) {
    const uint8_t* found = std::search(begin, end, separator.begin(), separator.end());
    if (found == end) break;
    parts.emplace_back(begin, found);
    begin = found + separator.size();
  }
  parts.emplace_back(begin, end);
  return parts;
}

// Which entries an input may extract: a recorded size may claim up to 4 GiB, and each input
// must stay fast.
class ExtractBudget {
 public:
  static constexpr uint32_t kEntryLimit = 16u << 20;
  static constexpr uint64_t kTotalLimit = 64u << 20;

  bool Take(const TZipRec& record) {
    if (record.UncompressedSize > kEntryLimit || FUsed + record.UncompressedSize > kTotalLimit)
      return false;
    FUsed += record.UncompressedSize;
    return true;
  }

 private:
  uint64_t FUsed = 0;
};

// An extraction that succeeded gave the entry's recorded size and CRC-32.
inline void CheckContent(const TZipRec& record, const Bytes& content) {
  const uLong crc = crc32(0, content.data(), uInt(content.size()));
  if (content.size() != record.UncompressedSize || uint32_t(crc) != record.CRC)
    Fail("an extraction succeeded with content that differs from its record");
}

// Checks what a disk extraction under `root` reported: a folder entry made its folder, a file
// entry its file with the recorded content, whose path is added to `extracted`.
inline void CheckExtracted(const fs::path& root, const TZipRec& record, const ZipString& name,
                           std::set<fs::path>& extracted) {
  const fs::path target = root / ToSystemPath(name);
  if (!name.empty() && name.back() == u'\\') {
    if (!fs::is_directory(target)) Fail("a folder entry made no folder");
    return;
  }
  if (!fs::is_regular_file(target)) Fail("an extraction succeeded without its file");
  CheckContent(record, ReadFile(target));
  extracted.insert(fs::canonical(target));
}

// The root holds only files that successful extractions made; then it is emptied.
inline void CheckRootAndReset(const fs::path& root, const std::set<fs::path>& extracted) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) continue;
    if (!entry.is_regular_file() || !extracted.contains(fs::canonical(entry.path())))
      Fail("a file that no extraction made is left: " + entry.path().string());
  }
  fs::remove_all(root);
  fs::create_directory(root);
}

}  // namespace vorlanth::fuzz
