// Fuzz target for the archive reader: any bytes, loaded, listed and extracted.
//
// Contract: loading, listing and extracting any input succeeds or fails with a vorlanth::Exception.
//
// Also checked: loads from memory and from a file agree; an extraction that succeeds has its
// recorded size and CRC-32; disk extraction leaves nothing outside its root, nor a scratch or
// partial file. Entries over 16 MiB recorded size, or past 64 MiB per input and side, are skipped
// so that each input stays fast.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

using namespace vorlanth::fuzz;
using vorlanth::MemoryStream;
using vorlanth::TZipReader;
using vorlanth::TZipRec;

// The input file, the scratch file and the extraction root, nested a few levels down so that a
// name climbing out of the root lands in a folder that is watched.
class Workspace {
 public:
  Workspace() : FRoot(FBase.Path() / "up1" / "up2" / "up3" / "root") {
    fs::create_directories(FRoot);
  }

  fs::path Input() const { return FBase.Path() / "input.zip"; }
  fs::path Scratch() const { return FBase.Path() / "scratch.tmp"; }
  const fs::path& Root() const { return FRoot; }

  // Everything outside the root is as it was made, and the root holds only the files of
  // successful extractions; then the root is emptied for the next input.
  void CheckAndReset(const std::set<fs::path>& extracted) const {
    ExpectNames(FBase.Path(), {"input.zip", "up1"});
    ExpectNames(FBase.Path() / "up1", {"up2"});
    ExpectNames(FBase.Path() / "up1" / "up2", {"up3"});
    ExpectNames(FBase.Path() / "up1" / "up2" / "up3", {"root"});
    CheckRootAndReset(FRoot, extracted);
  }

 private:
  ScratchFolder FBase{"zipreader-fuzz"};
  fs::path FRoot;
};

// The outcome of a load: the message of its failure, or empty.
std::string Load(const std::function<void()>& load) {
  try {
    load();
  } catch (const vorlanth::Exception& error) {
    return std::string("failed: ") + error.what();
  }
  return {};
}

void ExtractIntoMemory(TZipReader& reader) {
  ExtractBudget budget;
  for (int32_t index = 0; index < reader.Count(); ++index) {
    const TZipRec record = reader.FileProperties(index);
    if (!budget.Take(record)) continue;
    MemoryStream output;
    try {
      reader.ExtractFileToStream(output, index);
    } catch (const vorlanth::Exception&) {
      continue;
    }
    CheckContent(record, output.Bytes());
  }
}

void ExtractToDisk(TZipReader& reader, const Workspace& workspace) {
  ExtractBudget budget;
  std::set<fs::path> extracted;
  for (int32_t index = 0; index < reader.Count(); ++index) {
    const TZipRec record = reader.FileProperties(index);
    if (!budget.Take(record)) continue;
    vorlanth::ZipString name;
    try {
      name = reader.ExtractFileToDisk({}, index);
    } catch (const vorlanth::Exception&) {
      continue;
    }
    CheckExtracted(workspace.Root(), record, name, extracted);
  }
  workspace.CheckAndReset(extracted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Workspace workspace;

  MemoryStream bytes(Bytes(data, data + size));
  TZipReader memoryReader;
  const std::string memoryLoad = Load([&] { memoryReader.ReadFromStream(bytes); });
  ExtractIntoMemory(memoryReader);

  WriteFile(workspace.Input(), Bytes(data, data + size));
  TZipReader fileReader;
  fileReader.SetPathRoot(PathText(workspace.Root()));
  fileReader.SetTempFileName(PathText(workspace.Scratch()));
  const std::string fileLoad = Load([&] { fileReader.ReadFromFile(PathText(workspace.Input())); });
  if (fileLoad != memoryLoad || fileReader.Count() != memoryReader.Count())
    Fail("loading from a file and from memory disagree: '" + fileLoad + "' / '" + memoryLoad + "'");
  for (int32_t index = 0; index < fileReader.Count(); ++index) {
    const TZipRec a = fileReader.FileProperties(index);
    const TZipRec b = memoryReader.FileProperties(index);
    if (a.FileName != b.FileName || a.Offset != b.Offset || a.CompressedSize != b.CompressedSize)
      Fail("loading from a file and from memory list different entries");
  }
  ExtractToDisk(fileReader, workspace);
  return 0;
}
