// What the reading commands share: the archive they name, one file or a volume set, loaded,
// and its entries written out either way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/zipwriter.h"
#include "tools/vorlanth/commands.h"

namespace vorlanth::cli {

// The archive part of a reading command's arguments. Without --volumes the first positional
// argument is the archive and the others follow it; with --volumes every positional argument
// before "--" is a volume, in order, and those after "--" follow.
struct ArchiveArguments {
  bool Volumes = false;
  std::vector<std::string> Names;  // the archive, or the volumes
  std::vector<std::string> Rest;   // what follows them (INDEX arguments of extract)
};

// Takes --volumes and the positional arguments; a usage error when no archive or volume is
// named.
ArchiveArguments TakeArchiveArguments(Arguments& args);

// A reader loaded from an archive file or from a volume set.
class LoadedArchive {
 public:
  explicit LoadedArchive(const ArchiveArguments& archive);

  TZipReader& Reader() { return FReader; }
  int32_t Count() const { return FReader.Count(); }
  TZipRec Entry(int32_t index) const { return FReader.FileProperties(index); }
  // Writes entry `index` under the reader's PathRoot, under its stored name.
  void ExtractToDisk(int32_t index);
  // Writes the entries in order, on the reader's Threads() for an archive file; `onEntry`
  // hears of each (position in the list, index) before it is written.
  void ExtractToDisk(const std::vector<int32_t>& indexes,
                     const std::function<void(size_t position, int32_t index)>& onEntry);
  void ExtractToStream(Stream& output, int32_t index);

 private:
  TZipReader FReader;
  bool FVolumes;
};

// The sum of the entries' uncompressed sizes.
uint64_t ContentBytes(const LoadedArchive& archive, const std::vector<int32_t>& indexes);

}  // namespace vorlanth::cli
