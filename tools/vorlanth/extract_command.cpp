// vorlanth extract: writes all entries of an archive or a volume set, or the ones named by
// index, under a folder.
#include <charconv>

#include "platform/paths.h"
#include "tools/vorlanth/commands.h"
#include "tools/vorlanth/progress.h"
#include "tools/vorlanth/reading.h"

namespace vorlanth::cli {

namespace {

int32_t ParseIndex(const std::string& text) {
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError("INDEX must be a whole number: " + text);
  return value;
}

}  // namespace

int RunExtract(Arguments& args) {
  const bool quiet = args.Quiet();
  // The reader joins root and name with "\" as it must; "." keeps top-level names in place.
  const std::string folder = args.Value("to").value_or(".");
  const unsigned threads = ThreadCount(args);
  const ArchiveArguments archive = TakeArchiveArguments(args);
  std::vector<int32_t> indexes;
  for (const std::string& index : archive.Rest)
    indexes.push_back(ParseIndex(index));

  LoadedArchive loaded(archive);
  loaded.Reader().SetPathRoot(FromSystemPath(folder));
  loaded.Reader().SetThreads(threads);
  if (indexes.empty()) {
    for (int32_t i = 0; i < loaded.Count(); ++i)
      indexes.push_back(i);
  }
  ProgressDisplay progress(quiet, indexes.size(), ContentBytes(loaded, indexes));
  uint64_t bytes = 0;
  loaded.ExtractToDisk(indexes, [&](size_t position, int32_t index) {
    const bool known = index >= 0 && index < loaded.Count();
    const TZipRec record = known ? loaded.Entry(index) : TZipRec();
    progress.Update(position, bytes, ToUtf8(record.FileName));
    bytes += record.UncompressedSize;
  });
  progress.Update(indexes.size(), bytes, {});
  return 0;
}

}  // namespace vorlanth::cli
