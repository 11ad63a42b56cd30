// Fuzz target for spanned sets: the input cut into volume files, which are listed, loaded as one
// set and extracted entry by entry.
//
// Contract: AddSpannedFile, ReadSpannedZip and extracting every entry, into memory and to disk,
// succeed or fail with a vorlanth::Exception. An extraction that succeeds has its recorded size
// and CRC-32; the volume files are left byte for byte as they were; nothing is written outside
// the extraction root, and the root holds only the files of successful extractions.
//
// Input: the volumes in order, separated by "=VOLUME=" (at most 8 volumes; the last keeps the
// rest). Entries are skipped past the size limits of ExtractBudget so that each input stays fast.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

using namespace vorlanth::fuzz;
using vorlanth::MemoryStream;
using vorlanth::TZipReader;
using vorlanth::TZipRec;

constexpr std::string_view kVolumeSeparator = "=VOLUME=";
constexpr size_t kMostVolumes = 8;

// The volumes' folder and the extraction root, one level down so that a name climbing out of
// the root lands in a folder that is watched.
class Workspace {
 public:
  Workspace() {
    fs::create_directories(Volumes());
    fs::create_directories(Root());
  }

  fs::path Volumes() const { return FBase.Path() / "volumes"; }
  fs::path Volume(size_t index) const {
    return Volumes() / ("set" + std::to_string(index + 1) + ".zip");
  }
  fs::path Root() const { return FBase.Path() / "up" / "root"; }

  void CheckAndReset(const std::vector<Bytes>& volumes, const std::set<fs::path>& extracted) const {
    ExpectNames(FBase.Path(), {"up", "volumes"});
    ExpectNames(FBase.Path() / "up", {"root"});
    std::set<std::string> names;
    for (size_t i = 0; i < volumes.size(); ++i) {
      names.insert(Volume(i).filename().string());
      if (ReadFile(Volume(i)) != volumes[i]) Fail("a volume file was changed");
    }
    ExpectNames(Volumes(), names);
    CheckRootAndReset(Root(), extracted);
    for (size_t i = 0; i < volumes.size(); ++i)
      fs::remove(Volume(i));
  }

 private:
  ScratchFolder FBase{"zipspanned-fuzz"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Workspace workspace;

  const std::vector<Bytes> volumes = SplitInput(data, size, kVolumeSeparator, kMostVolumes);
  TZipReader reader;
  reader.SetPathRoot(PathText(workspace.Root()));
  for (size_t i = 0; i < volumes.size(); ++i) {
    WriteFile(workspace.Volume(i), volumes[i]);
    if (reader.AddSpannedFile(PathText(workspace.Volume(i))) != int32_t(i))
      Fail("a volume's number is not its place in the list");
  }
  try {
    reader.ReadSpannedZip();
  } catch (const vorlanth::Exception&) {
    if (reader.Count() != 0 || reader.SpannedFileAvailable())
      Fail("a failed load left entries behind");
  }

  ExtractBudget budget;
  std::set<fs::path> extracted;
  for (int32_t index = 0; index < reader.Count(); ++index) {
    const TZipRec record = reader.FileProperties(index);
    if (!budget.Take(record)) continue;
    MemoryStream output;
    try {
      reader.ExtractSpannedFileToStream(output, index);
      CheckContent(record, output.Bytes());
    } catch (const vorlanth::Exception&) {
    }
    vorlanth::ZipString name;
    try {
      name = reader.ExtractSpannedFileToDisk({}, index);
    } catch (const vorlanth::Exception&) {
      continue;
    }
    CheckExtracted(workspace.Root(), record, name, extracted);
  }
  workspace.CheckAndReset(volumes, extracted);
  return 0;
}
