// vorlanth list: one line per entry of an archive or a volume set, as the reader's table holds it.
#include <cstdio>

#include "tools/vorlanth/commands.h"
#include "tools/vorlanth/reading.h"

namespace vorlanth::cli {

int RunList(Arguments& args) {
  args.Quiet();  // a listing has no progress to silence
  const ArchiveArguments archive = TakeArchiveArguments(args);
  if (!archive.Rest.empty()) {
    throw UsageError(archive.Volumes ? "takes no arguments after the volumes"
                                     : "needs exactly one archive");
  }
  LoadedArchive loaded(archive);
  for (int32_t i = 0; i < loaded.Count(); ++i) {
    const TZipRec record = loaded.Entry(i);
    // The DOS words as stored: no time-zone conversion.
    std::printf("%d\t%s\t%u\t%u\t%04d-%02d-%02d %02d:%02d:%02d\n", i,
                ToUtf8(record.FileName).c_str(), record.CompressedSize, record.UncompressedSize,
                1980 + (record.ModDate >> 9), (record.ModDate >> 5) & 15, record.ModDate & 31,
                record.ModTime >> 11, (record.ModTime >> 5) & 63, (record.ModTime & 31) * 2);
  }
  return 0;
}

}  // namespace vorlanth::cli
