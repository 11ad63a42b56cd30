// vorlanth zip: builds an archive, a volume set or one volume from files, trees and URLs.
#include <cstdio>
#include <filesystem>

#include "engine/zipwriter.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/vorlanth/commands.h"
#include "tools/vorlanth/progress.h"

namespace vorlanth::cli {

// Positional 0 is the archive and the remaining positionals are sources; bad combinations of
// options throw UsageError before anything is written.
int RunZip(Arguments& args) {
  const bool quiet = args.Quiet();
  TZipWriter writer;
  writer.SetKeepDirInfo(args.Flag("keep-paths"));
  const bool split = args.Flag("split");
  if (auto root = args.Value("root")) writer.SetPathRoot(FromSystemPath(*root));
  for (const std::string& name : args.Values("name"))
    writer.AltFileList().push_back(FromSystemPath(name));
  if (auto temp = args.Value("temp")) writer.SetTempFileName(FromSystemPath(*temp));
  writer.SetThreads(ThreadCount(args));
  std::optional<std::string> span = args.Value("span");
  std::optional<std::string> volume = args.Value("volume");
  std::vector<std::string> positionals = args.Positionals();
  if (positionals.size() < 2) throw UsageError("needs an archive and at least one source");
  // --split and --volume only take effect in spanned mode.
  if ((split || volume) && !span) throw UsageError("--split and --volume need --span");
  if (span) {
    writer.SetSpanDisk(true);
    writer.SetSplitArchive(split);
    // --span is given in units of 1024 bytes, so 1440 gives 1474560; the bound 0xFFFFFFFF/1024 is
    // 4194303, and times 1024 that is 4294966272, which still fits in 32 bits.
    writer.SetDiskSize(ParseNumber(*span, "--span", 0xFFFFFFFFu / 1024) * 1024);
  }

  for (size_t i = 1; i < positionals.size(); ++i) {
    ZipString source = FromSystemPath(positionals[i]);
    // URLs are never checked against the file system; existing directories go through
    // AddZipDirectory and everything else is queued as a single file.
    if (!IsUrlSource(source) && DirectoryExists(source)) {
      writer.AddZipDirectory(source);
    } else {
      writer.FileList().push_back(source);
    }
  }

  // Progress counts the bytes of the local sources; a URL's size is known only once fetched.
  std::vector<uint64_t> sizes;
  uint64_t totalBytes = 0;
  for (const ZipString& source : writer.FileList()) {
    // The error_code overload of file_size does not throw, so a missing or unreadable file counts
    // as 0 bytes.
    std::error_code unknown;
    const uintmax_t size =
        IsUrlSource(source) ? 0 : std::filesystem::file_size(ToSystemPath(source), unknown);
    sizes.push_back(unknown ? 0 : uint64_t(size));
    totalBytes += sizes.back();
  }
  ProgressDisplay progress(quiet, sizes.size(), totalBytes);
  uint64_t bytesBefore = 0;
  // The callback reports the bytes of the earlier sources and then adds this one, so index must
  // follow FileList order, the same order used to fill sizes.
  writer.OnEntry = [&](size_t index, size_t, const ZipString& source) {
    progress.Update(index, bytesBefore, ToUtf8(source));
    bytesBefore += sizes[index];
  };
  const ZipString archive = FromSystemPath(positionals[0]);
  if (volume) {
    // The volume number is bounded at 0xFFFF, so the cast to 16 bits keeps its value.
    writer.WriteZIPFileDisk(archive, uint16_t(ParseNumber(*volume, "--volume", 0xFFFF)));
  } else {
    writer.WriteZIPFile(archive);
  }
  return 0;
}

}  // namespace vorlanth::cli
