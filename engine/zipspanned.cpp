// TZipReader: spanned sets, a list of volume files loaded as one archive and extracted from.
#include <exception>
#include <optional>

#include "engine/scratchfile.h"
#include "engine/spanneddata.h"
#include "engine/zipwriter.h"
#include "platform/files.h"

namespace vorlanth {

// Returns the new file's position in the list. Records choose their volume by that position
// through their Disk number, so the list order must match the set's volume order. A duplicate name
// is added again.
int32_t TZipReader::AddSpannedFile(const ZipString& FileName) {
  FSpannedFileList.push_back(FileName);
  return int32_t(FSpannedFileList.size() - 1);
}

void TZipReader::ClearSpannedFiles() {
  FSpannedFileList.clear();
  // Once the list is cleared, loaded entries cannot be extracted until ReadSpannedZip succeeds
  // again.
  FSpannedFileAvailable = false;
}

void TZipReader::ReadSpannedZip() {
  if (FSpannedFileList.empty()) throw EZipError("Add files to list before reading.");
  Unload();
  try {
    for (const ZipString& name : FSpannedFileList) {
      if (!IsExistingFile(name)) throw EZipError(u"File not found - " + name);
      // FStream points into InputFileStream, so it is cleared before the previous volume is
      // released and never refers to a closed stream.
      FStream = nullptr;
      InputFileStream.reset();
      try {
        InputFileStream = std::make_unique<TReadOnlyCachedFileStream>(name);
      } catch (const std::exception&) {
        throw EZipError("Error reading file.");
      }
      FStream = InputFileStream.get();
      // Each volume starts where the earlier ones end. Starting from 0, volumes of 100 and 50
      // bytes are given starts 0 and 100.
      FVolumeStart = FVolumeStarts.emplace_back(FVolumeStart);
      ReadZipEntries(true);
      FVolumeStart += FStream->Size();
    }
    // One more start bounds the last volume, so in the example above the list ends 0, 100, 150.
    FVolumeStarts.push_back(FVolumeStart);
    // Without its end record the central directory may be incomplete.
    if (FWalkResume != WalkResume::Finished)
      throw EZipError("Error reading zip file - the volumes end before the archive does.");
    CheckEntrySpans();
  } catch (...) {
    // Nothing of a failed load may be combined later with another set's data.
    Unload();
    throw;
  }
  // A set that loads without entries is not an error, but it leaves nothing to extract.
  FSpannedFileAvailable = FCount > 0;
}

std::unique_ptr<TSpannedDataStream> TZipReader::OpenSpannedEntry(const TZipRec& record) {
  // This check fails before the open volume is closed, so a bad Disk number leaves the reader's
  // stream as it was.
  if (record.Disk >= FSpannedFileList.size() || !IsExistingFile(FSpannedFileList[record.Disk]))
    throw EZipError("Error reading source file.");
  // One volume open at a time: the one the load left open goes first.
  FStream = nullptr;
  InputFileStream.reset();
  std::unique_ptr<TReadOnlyCachedFileStream> volume;
  try {
    volume = std::make_unique<TReadOnlyCachedFileStream>(FSpannedFileList[record.Disk]);
  } catch (const std::exception&) {
    throw EZipError("Error opening file.");
  }
  // The offset is checked against this volume's size before the entry's data start is looked for.
  if (record.Offset > uint64_t(volume->Size())) throw EZipError("Invalid file.");
  const int64_t dataStart = LocateEntryData(*volume, record);
  if (dataStart > volume->Size()) throw EZipError("Invalid file.");
  volume->SetPosition(dataStart);
  auto data =
      std::make_unique<TSpannedDataStream>(std::move(volume), FSpannedFileList, record.Disk);
  // Checked first, so that a size beyond the set is never read or made room for.
  if (!data->CanRead(record.CompressedSize)) throw EZipError("Error opening file.");
  return data;
}

ZipString TZipReader::ExtractSpannedFileToDisk(const ZipString& FileName, int32_t Index) {
  // Extraction is allowed only after a successful load whose list has not been cleared since.
  CheckExtractable(Index, FSpannedFileAvailable && !FSpannedFileList.empty());
  const TZipRec& record = ZippedFiles[size_t(Index)];
  const ExtractTarget target = TargetFor(FileName, record);
  const std::unique_ptr<TSpannedDataStream> data = OpenSpannedEntry(record);
  std::optional<TScratchFile> scratch = OpenScratchFile(target.Path);
  WriteExtractTarget(target, [&](Stream& output) {
    DecodeFrom(*data, record, output, scratch ? &scratch->File() : nullptr);
  });
  return target.Name;
}

void TZipReader::ExtractAllSpannedToDisk() {
  // Fails before anything is written. A failing entry stops the loop, and the entries before it
  // stay extracted.
  if (FCount == 0 || !FSpannedFileAvailable) throw EZipError("No files available to save.");
  for (int32_t index = 0; index < FCount; ++index)
    ExtractSpannedFileToDisk(ZipString(), index);
}

void TZipReader::ExtractSpannedFileToStream(Stream& Output, int32_t Index) {
  CheckExtractable(Index, FSpannedFileAvailable && !FSpannedFileList.empty());
  const TZipRec& record = ZippedFiles[size_t(Index)];
  const std::unique_ptr<TSpannedDataStream> data = OpenSpannedEntry(record);
  // There is no target path here, so an empty one is passed.
  std::optional<TScratchFile> scratch = OpenScratchFile(ZipString());
  DecodeFrom(*data, record, Output, scratch ? &scratch->File() : nullptr);
}

}  // namespace vorlanth
