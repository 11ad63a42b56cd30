// TZipReader: writing entries of the loaded archive to disk or into a stream.
#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>
#include <unordered_set>

#include "engine/entrydecoder.h"
#include "engine/orderedworkers.h"
#include "engine/scratchfile.h"
#include "engine/zipwriter.h"
#include "platform/files.h"
#include "platform/replacementfile.h"
#include "platform/streamread.h"

namespace vorlanth {

namespace {

const char* const kStreamReadError = "Stream read error";

// A stored name that joined to the root would name a place outside it: an absolute name, a
// drive or share prefix, a ".." component; or a NUL, which would cut the path short.
bool LeavesRoot(std::u16string_view name) {
  if (name.empty()) return false;
  if (name[0] == u'\\' || (name.size() > 1 && name[1] == u':')) return true;
  if (name.find(u'\0') != std::u16string_view::npos) return true;
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find(u'\\', start), name.size());
    if (name.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

// The folder of a target path: up to its last "\" or ":", without that "\" unless it follows
// another "\" or a ":" (a drive root keeps it). None when the path has no folder part.
std::optional<ZipString> FolderPart(const ZipString& target) {
  size_t last = target.find_last_of(u"\\:");
  if (last == ZipString::npos) return std::nullopt;
  size_t length = last + 1;
  if (target[last] == u'\\' && last > 0 && target[last - 1] != u'\\' && target[last - 1] != u':')
    --length;
  return target.substr(0, length);
}

// Runs a decode into a target file: a content check failure passes on, any other failure (the
// archive's data cut short or corrupt, the target not written) is the file's creation failing.
template <class Decode>
void ExtractedOrFailed(Decode decode) {
  try {
    decode();
  } catch (const EEntryCheckFailed&) {
    throw;
  } catch (const std::exception&) {
    throw EZipError("Error creating file.");
  }
}

// Whether `path`, or a folder on the way to it, is being written by a job not yet finished.
bool InFlight(const ZipString& path, const std::unordered_multiset<ZipString>& targets) {
  if (targets.empty()) return false;
  for (size_t end = path.find(u'\\'); end != ZipString::npos; end = path.find(u'\\', end + 1))
    if (targets.contains(path.substr(0, end))) return true;
  return targets.contains(path);
}

// Whether `count` bytes from `start` lie within the stream.
bool DataWithin(Stream& stream, int64_t start, uint64_t count) {
  const int64_t size = stream.Size();
  return start <= size && count <= uint64_t(size - start);
}

}  // namespace

EntryDecoder& TZipReader::Decoder() {
  if (!FDecoder) FDecoder = std::make_unique<EntryDecoder>();
  return *FDecoder;
}

void TZipReader::CheckExtractable(int32_t Index, bool available) const {
  if (FCount == 0 || !available) throw EZipError("No files available to save.");
  if (Index < 0 || Index >= FCount) throw EZipError("Index out of range.");
  const uint16_t method = ZippedFiles[size_t(Index)].CompressionMethod;
  if (method != kMethodDeflated && method != kMethodStored)
    throw EZipError("Compression method not supported.");
}

void TZipReader::CheckTempFileName(const ZipString& target) const {
  // The scratch file is truncated, then deleted: it must be neither a file being read nor the
  // file being written.
  if (FTempFileName.empty()) return;
  bool collides = !target.empty() && IsSameFile(FTempFileName, target);
  collides = collides || (!FFileName.empty() && IsSameFile(FTempFileName, FFileName));
  for (size_t i = 0; i < FSpannedFileList.size() && !collides; ++i)
    collides = IsSameFile(FTempFileName, FSpannedFileList[i]);
  if (collides) throw EZipError("Error creating temporary file.");
}

std::optional<TScratchFile> TZipReader::OpenScratchFile(const ZipString& target) const {
  CheckTempFileName(target);
  if (FTempFileName.empty()) return std::nullopt;
  return std::optional<TScratchFile>(std::in_place, FTempFileName);
}

int64_t TZipReader::LocateEntryData(Stream& stream, const TZipRec& record) {
  // The data follows the entry's own local header, whose name and extra field may differ in
  // length from those of the central header and of other entries.
  uint8_t bytes[LocalHeader::kSize];
  if (record.Offset >= uint64_t(stream.Size()))
    throw EZipError("Error reading zip file - invalid local header.");
  stream.SetPosition(int64_t(record.Offset));
  if (ReadFull(stream, bytes, LocalHeader::kSize) != int64_t(LocalHeader::kSize) ||
      Get32(bytes) != kLocalHeaderSignature)
    throw EZipError("Error reading zip file - invalid local header.");
  const LocalHeader header = LocalHeader::Parse(bytes);
  return int64_t(record.Offset) + int64_t(LocalHeader::kSize) + header.FileNameLength +
         header.ExtraFieldLength;
}

void TZipReader::DecodeEntry(const TZipRec& record, int64_t dataStart, Stream& target,
                             FileStream* scratch) {
  // Checked first, so that a size beyond the archive is never copied or waited for.
  if (!DataWithin(*FStream, dataStart, record.CompressedSize)) throw EStreamError(kStreamReadError);
  FStream->SetPosition(dataStart);
  DecodeFrom(*FStream, record, target, scratch);
}

void TZipReader::DecodeFrom(Stream& data, const TZipRec& record, Stream& target,
                            FileStream* scratch) {
  if (scratch == nullptr) {
    Decoder().Decode(data, record, target);
    return;
  }
  scratch->CopyFrom(data, int64_t(record.CompressedSize));
  scratch->SetPosition(0);
  // A scratch file is asked for to bound memory: the entry is inflated in pieces.
  Decoder().Decode(*scratch, record, target, DecodeMemory::Pieces);
}

TZipReader::ExtractTarget TZipReader::TargetFor(const ZipString& FileName,
                                                const TZipRec& record) const {
  const ZipString name = ReplaceAll(FileName.empty() ? record.FileName : FileName, u'/', u'\\');
  // A name the caller gives is its own choice; a stored one must stay under the root.
  if (FileName.empty() && LeavesRoot(name))
    throw EZipError(u"Invalid file name - " + record.FileName);
  ZipString root = ReplaceAll(FPathRoot, u'/', u'\\');
  if (!root.empty() && root.back() != u'\\' && (name.empty() || name[0] != u'\\')) root += u'\\';
  return {name, root + name};
}

bool TZipReader::MakeFolder(const ExtractTarget& target, FolderSet* known) {
  const std::optional<ZipString> folder = FolderPart(target.Path);
  if (!folder || !known || !known->contains(*folder)) {
    if (!folder || (!DirectoryExists(*folder) && !ForceDirectories(*folder)))
      throw EZipError(u"Error creating directory - " + target.Path);
    if (known) known->insert(*folder);
  }
  return !target.Name.empty() && target.Name.back() == u'\\';
}

void TZipReader::WriteTargetFile(const ExtractTarget& target,
                                 const std::function<void(Stream& output)>& writeContent) {
  // A new target is written under its own name; an existing one is replaced only once its new
  // content is complete and checked.
  std::optional<TReplacementFile> output;
  try {
    output.emplace(target.Path, NewTarget::InPlace);
  } catch (const std::exception&) {
    throw EZipError("Error creating file.");
  }
  // A failure of the content leaves the target as it was: the replacement goes uncommitted.
  writeContent(output->File());
  try {
    output->Commit();
  } catch (const std::exception&) {
    throw EZipError("Error creating file.");
  }
}

void TZipReader::WriteExtractTarget(const ExtractTarget& target,
                                    const std::function<void(Stream& output)>& writeContent,
                                    FolderSet* known) {
  if (!MakeFolder(target, known)) WriteTargetFile(target, writeContent);
}

ZipString TZipReader::ExtractFileToDisk(const ZipString& FileName, int32_t Index) {
  return ExtractToDisk(FileName, Index, nullptr);
}

ZipString TZipReader::ExtractToDisk(const ZipString& FileName, int32_t Index, FolderSet* known) {
  CheckExtractable(Index, FFileAvailable);
  const TZipRec& record = ZippedFiles[size_t(Index)];
  const ExtractTarget target = TargetFor(FileName, record);
  const int64_t dataStart = LocateEntryData(*FStream, record);
  std::optional<TScratchFile> scratch = OpenScratchFile(target.Path);
  WriteExtractTarget(
      target,
      [&](Stream& output) {
        ExtractedOrFailed(
            [&] { DecodeEntry(record, dataStart, output, scratch ? &scratch->File() : nullptr); });
      },
      known);
  return target.Name;
}

void TZipReader::ExtractAllToDisk() {
  std::vector<int32_t> indexes(size_t(std::max(FCount, 0)));
  std::iota(indexes.begin(), indexes.end(), 0);
  ExtractFilesToDisk(indexes);
}

void TZipReader::ExtractFilesToDisk(std::span<const int32_t> Indexes) {
  if (FCount == 0 || !FFileAvailable) throw EZipError("No files available to save.");
  // Folders made or found during this call are not looked for again.
  FolderSet known;
  if (FThreads > 1 && FTempFileName.empty()) {
    ExtractConcurrently(Indexes, known);
    return;
  }
  for (size_t i = 0; i < Indexes.size(); ++i) {
    if (OnEntry) OnEntry(i, Indexes.size(), Indexes[i]);
    ExtractToDisk(ZipString(), Indexes[i], &known);
  }
}

void TZipReader::ExtractConcurrently(std::span<const int32_t> indexes, FolderSet& known) {
  // What is read, checked and made on this thread, in order: the entry's target, its folder
  // and its compressed data. What the workers do: inflate, check and write the files. Small
  // entries go to the workers in batches, so that handing work over does not cost more than
  // the work itself.
  struct Entry {
    const TZipRec* Record = nullptr;
    ExtractTarget Target;
    ByteBuffer Data;
  };
  struct Batch {
    std::vector<Entry> Entries;
    uint64_t Bytes = 0;
  };
  constexpr uint64_t kBytesInFlight = 64u << 20;
  constexpr uint64_t kBatchBytes = 256u << 10;
  constexpr size_t kBatchEntries = 32;
  const size_t window = 4 * size_t(FThreads);
  std::vector<std::unique_ptr<EntryDecoder>> decoders;
  std::deque<std::unique_ptr<Batch>> batches;  // given to the workers, oldest first
  std::unique_ptr<Batch> open;                 // being filled, not yet given
  std::unordered_multiset<ZipString> targets;
  uint64_t bytes = 0;
  // Last, so that its threads are joined before the batches they work on go.
  OrderedWorkers workers(FThreads);
  for (unsigned i = 0; i < workers.Workers(); ++i)
    decoders.push_back(std::make_unique<EntryDecoder>());

  auto submit = [&] {
    if (!open) return;
    Batch* work = open.get();
    batches.push_back(std::move(open));
    workers.Submit([this, work, &decoders](unsigned worker) {
      for (Entry& entry : work->Entries) {
        const std::span<const uint8_t> data(entry.Data.Data(),
                                            size_t(entry.Record->CompressedSize));
        WriteTargetFile(entry.Target, [&](Stream& output) {
          ExtractedOrFailed([&] { decoders[worker]->Decode(data, *entry.Record, output); });
        });
      }
    });
  };
  auto finishOldest = [&] {
    workers.FinishOldest();
    for (const Entry& entry : batches.front()->Entries)
      targets.erase(targets.find(entry.Target.Path));
    bytes -= batches.front()->Bytes;
    batches.pop_front();
  };
  auto finishAll = [&] {
    submit();
    while (!batches.empty())
      finishOldest();
  };
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (OnEntry) OnEntry(i, indexes.size(), indexes[i]);
    try {
      CheckExtractable(indexes[i], FFileAvailable);
      const TZipRec& record = ZippedFiles[size_t(indexes[i])];
      ExtractTarget target = TargetFor(ZipString(), record);
      const int64_t dataStart = LocateEntryData(*FStream, record);
      // An entry whose target meets one still being written waits for it, as one after the
      // other would.
      if (InFlight(target.Path, targets)) finishAll();
      if (MakeFolder(target, &known)) continue;
      const bool held =
          record.CompressedSize <= EntryDecoder::kDefaultWholeLimit &&
          (record.CompressionMethod == kMethodStored || decoders[0]->InflatesWhole(record));
      if (!held) {
        // Too large to hold: decoded in pieces, here, once the others are done.
        finishAll();
        WriteTargetFile(target, [&](Stream& output) {
          ExtractedOrFailed([&] { DecodeEntry(record, dataStart, output, nullptr); });
        });
        continue;
      }
      if (open && open->Bytes + record.CompressedSize > kBatchBytes) submit();
      while (!batches.empty() &&
             (batches.size() >= window || bytes + record.CompressedSize > kBytesInFlight))
        finishOldest();
      Entry entry{.Record = &record, .Target = std::move(target), .Data = {}};
      ExtractedOrFailed([&] {
        // Checked first, so that a size beyond the archive is never read or waited for.
        if (!DataWithin(*FStream, dataStart, record.CompressedSize))
          throw EStreamError(kStreamReadError);
        FStream->SetPosition(dataStart);
        const size_t size = size_t(record.CompressedSize);
        ReadEntryData(*FStream, entry.Data.Reserve(size), size);
      });
      if (!open) open = std::make_unique<Batch>();
      targets.insert(entry.Target.Path);
      bytes += record.CompressedSize;
      open->Bytes += record.CompressedSize;
      open->Entries.push_back(std::move(entry));
      if (open->Bytes >= kBatchBytes || open->Entries.size() >= kBatchEntries) submit();
    } catch (...) {
      // The entries ahead of this one finish first; a failure among them comes first.
      finishAll();
      throw;
    }
  }
  finishAll();
}

void TZipReader::ExtractFileToStream(Stream& Output, int32_t Index) {
  CheckExtractable(Index, FFileAvailable);
  const TZipRec& record = ZippedFiles[size_t(Index)];
  const int64_t dataStart = LocateEntryData(*FStream, record);
  std::optional<TScratchFile> scratch = OpenScratchFile(ZipString());
  DecodeEntry(record, dataStart, Output, scratch ? &scratch->File() : nullptr);
}

}  // namespace vorlanth
