// vorlanth test: decompresses every entry of an archive or a volume set against its CRC-32 and
// size, writing nothing.
#include <cstdio>

#include "tools/vorlanth/commands.h"
#include "tools/vorlanth/progress.h"
#include "tools/vorlanth/reading.h"

namespace vorlanth::cli {

namespace {

// Takes the content and keeps nothing of it.
class DiscardingStream final : public Stream {
 public:
  // Reading always yields 0 bytes, because the stream keeps nothing it is given.
  int64_t Read(void*, int64_t) override { return 0; }
  // Every write is reported as fully accepted and only moves the position forward, so extraction
  // runs to completion while the bytes are dropped.
  int64_t Write(const void*, int64_t count) override {
    FPosition += count;
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // A Current seek is relative (position 100, offset -20 gives 80); any other origin, End
    // included, treats the offset as an absolute position.
    FPosition = origin == SeekOrigin::Current ? FPosition + offset : offset;
    return FPosition;
  }
  // The size is simply the current position, and SetSize below moves that position.
  int64_t Size() override { return FPosition; }
  void SetSize(int64_t size) override { FPosition = size; }

 private:
  int64_t FPosition = 0;
};

}  // namespace

// Returns 0 when every entry decompresses, or 1 at the first entry that throws, after printing its
// name and index; entries after it are not tested.
int RunTest(Arguments& args) {
  const bool quiet = args.Quiet();
  const ArchiveArguments archive = TakeArchiveArguments(args);
  if (!archive.Rest.empty()) {
    throw UsageError(archive.Volumes ? "takes no arguments after the volumes"
                                     : "needs exactly one archive");
  }
  LoadedArchive loaded(archive);
  std::vector<int32_t> indexes;
  for (int32_t i = 0; i < loaded.Count(); ++i)
    indexes.push_back(i);
  // The progress total is the content size of all entries, built from the same index list the loop
  // walks.
  ProgressDisplay progress(quiet, indexes.size(), ContentBytes(loaded, indexes));
  uint64_t bytes = 0;
  for (int32_t index : indexes) {
    const TZipRec record = loaded.Entry(index);
    // The progress is updated before extraction, so it shows the bytes of the entries already
    // checked and the name of the one being tested.
    progress.Update(size_t(index), bytes, ToUtf8(record.FileName));
    try {
      // Each entry gets a fresh stream starting at position 0.
      DiscardingStream content;
      loaded.ExtractToStream(content, index);
    } catch (const std::exception& error) {
      progress.Finish();
      PrintMessage(ToUtf8(record.FileName) + " (entry " + std::to_string(index) +
                   "): " + error.what());
      return 1;
    }
    // Bytes are counted only after an entry passes, using the size from its record rather than
    // what the stream received.
    bytes += record.UncompressedSize;
  }
  progress.Finish();
  if (!quiet) {
    std::printf("No errors in %d %s.\n", loaded.Count(), loaded.Count() == 1 ? "entry" : "entries");
  }
  return 0;
}

}  // namespace vorlanth::cli
