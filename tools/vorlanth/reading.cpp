// Archive arguments and loading for list, extract and test.
#include "tools/vorlanth/reading.h"

#include "platform/paths.h"

namespace vorlanth::cli {

ArchiveArguments TakeArchiveArguments(Arguments& args) {
  ArchiveArguments archive;
  // --volumes is taken first. The positional reading after it throws on any option the command has
  // not yet taken, so each command takes its own options before calling this.
  archive.Volumes = args.Flag("volumes");
  if (archive.Volumes) {
    Arguments::Split split = args.PositionalsAroundSeparator();
    if (split.Before.empty()) throw UsageError("--volumes needs at least one volume");
    archive.Names = std::move(split.Before);
    archive.Rest = std::move(split.After);
  } else {
    std::vector<std::string> positionals = args.Positionals();
    if (positionals.empty()) throw UsageError("needs an archive");
    // Only the first positional is the archive; the rest, such as extract's indexes, go to Rest.
    archive.Names = {positionals[0]};
    archive.Rest.assign(positionals.begin() + 1, positionals.end());
  }
  return archive;
}

// The choice is made once here, and each ExtractToDisk and ExtractToStream follows it. Volumes are
// added in the order given before the set is read.
LoadedArchive::LoadedArchive(const ArchiveArguments& archive) : FVolumes(archive.Volumes) {
  if (!FVolumes) {
    FReader.ReadFromFile(FromSystemPath(archive.Names[0]));
    return;
  }
  for (const std::string& volume : archive.Names)
    FReader.AddSpannedFile(FromSystemPath(volume));
  FReader.ReadSpannedZip();
}

void LoadedArchive::ExtractToDisk(int32_t index) {
  if (FVolumes) {
    FReader.ExtractSpannedFileToDisk(ZipString(), index);
  } else {
    FReader.ExtractFileToDisk(ZipString(), index);
  }
}

void LoadedArchive::ExtractToDisk(
    const std::vector<int32_t>& indexes,
    const std::function<void(size_t position, int32_t index)>& onEntry) {
  // Returns early on an empty list, leaving the reader's OnEntry unchanged.
  if (indexes.empty()) return;
  if (FVolumes) {
    // A volume set is extracted one entry at a time on this thread, with onEntry heard before each
    // entry.
    for (size_t i = 0; i < indexes.size(); ++i) {
      onEntry(i, indexes[i]);
      ExtractToDisk(indexes[i]);
    }
    return;
  }
  // The reader's callback passes three values; the middle one is dropped, and only the position
  // and index reach onEntry.
  FReader.OnEntry = [&onEntry](size_t position, size_t, int32_t index) {
    onEntry(position, index);
  };
  FReader.ExtractFilesToDisk(indexes);
}

void LoadedArchive::ExtractToStream(Stream& output, int32_t index) {
  if (FVolumes) {
    FReader.ExtractSpannedFileToStream(output, index);
  } else {
    FReader.ExtractFileToStream(output, index);
  }
}

uint64_t ContentBytes(const LoadedArchive& archive, const std::vector<int32_t>& indexes) {
  uint64_t bytes = 0;
  for (int32_t index : indexes)
    if (index >= 0 && index < archive.Count()) bytes += archive.Entry(index).UncompressedSize;
  return bytes;
}

}  // namespace vorlanth::cli
