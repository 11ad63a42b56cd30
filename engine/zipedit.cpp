// TZipReader: editing the loaded archive file: deleting an entry, appending files and trees.
#include <algorithm>
#include <new>
#include <optional>
#include <set>

#include "engine/archiveoutput.h"
#include "engine/compressionqueue.h"
#include "engine/deflater.h"
#include "engine/scratchfile.h"
#include "engine/zipwriter.h"
#include "platform/filelock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replacementfile.h"
#include "platform/streamread.h"

namespace vorlanth {

namespace {

const char* const kNoFileToEdit = "No file available to edit.";
const char* const kCannotOpenForWriting =
    "Error editing zip file - the archive cannot be opened for writing.";
const char* const kBeingEdited =
    "Error editing zip file - the archive is being edited by someone else.";
const char* const kChanged =
    "Error editing zip file - the archive has changed since it was loaded.";

// Data descriptor: optional signature, CRC-32, then both sizes in 4 or (ZIP64) 8 bytes each.
constexpr size_t kLongestDescriptor = 4 + 4 + 8 + 8;

[[noreturn]] void FailToMeasure(const TZipRec& record) {
  throw EZipError(u"Error editing zip file - the data of " + record.FileName +
                  u" cannot be measured.");
}

// The first "\" or "/" at or after `from`.
size_t FindSeparator(const ZipString& name, size_t from) {
  for (size_t i = from; i < name.size(); ++i)
    if (IsPathSeparator(name[i])) return i;
  return ZipString::npos;
}

// `name` begins with `root`: ASCII letters compared without regard to case, and "/" and "\"
// matching each other, as both separate here.
bool BeginsWithRoot(const ZipString& name, const ZipString& root) {
  if (root.size() > name.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    if (IsPathSeparator(name[i]) && IsPathSeparator(root[i])) continue;
    if (UpperAscii(name[i]) != UpperAscii(root[i])) return false;
  }
  return true;
}

// The stored name of an appended entry, from its name source (see AddToFileFromStream).
ZipString EditStoredName(const ZipString& source, bool KeepDirInfo, const ZipString& PathRoot) {
  // Bytes of a name on disk that is not UTF-8 are stored as their ANSI characters.
  ZipString name = DecodeHeldBytes(source);
  if (KeepDirInfo) {
    // The drive part goes with the separator after it: "C:\", "\\server\share\", or the root
    // of an absolute POSIX path, which plays the part of a drive here.
    if (name.size() >= 2 && name[1] == u':') {
      name.erase(0, name.size() > 2 && IsPathSeparator(name[2]) ? 3 : 2);
    } else if (name.size() >= 2 && IsPathSeparator(name[0]) && IsPathSeparator(name[1])) {
      const size_t server = FindSeparator(name, 2);
      const size_t share = server == ZipString::npos ? server : FindSeparator(name, server + 1);
      name.erase(0, share == ZipString::npos ? name.size() : share + 1);
    } else if (!name.empty() && IsPathSeparator(name[0])) {
      name.erase(0, 1);
    }
    // Unlike the writer's, the root is not normalised: no separator is added or removed.
    if (!PathRoot.empty() && BeginsWithRoot(name, PathRoot)) name.erase(0, PathRoot.size());
  } else {
    size_t i = name.size();
    while (i > 0 && !IsPathSeparator(name[i - 1]) && name[i - 1] != u':')
      --i;
    name.erase(0, i);
  }
  name = ReplaceAll(name, u'\\', u'/');
  // All leading separators, not only one: doubled ones after the drive or the root would leave
  // the name absolute.
  while (name.size() > 1 && name[0] == u'/')
    name.erase(0, 1);
  return name;
}

}  // namespace

// The entries given to one batch, by their index in the queue, which is there unless the
// entries go through TempFileName.
struct TZipReader::AppendBatch {
  std::vector<PendingAppend> Entries;
  std::unique_ptr<CompressionQueue> Queue;
};

TZipReader::EntryBlock TZipReader::MeasureEntryBlock(const TZipRec& record) {
  // Offsets on other disks belong to volumes that are not this file.
  if (record.Disk != 0) FailToMeasure(record);
  uint8_t bytes[LocalHeader::kSize];
  FStream->SetPosition(int64_t(record.Offset));
  if (ReadFull(*FStream, bytes, LocalHeader::kSize) != int64_t(LocalHeader::kSize) ||
      Get32(bytes) != kLocalHeaderSignature)
    FailToMeasure(record);
  const LocalHeader local = LocalHeader::Parse(bytes);
  uint64_t end =
      uint64_t(record.Offset) + LocalHeader::kSize + local.FileNameLength + local.ExtraFieldLength;
  if ((local.BitFlag & kFlagDataDescriptor) == 0) {
    // All ones there: the size is in the header's ZIP64 extra field.
    std::vector<uint8_t> extra;
    if (local.CompressedSize == kAllOnes32) {
      extra.resize(local.ExtraFieldLength);
      FStream->Seek(local.FileNameLength, SeekOrigin::Current);
      if (FStream->Read(extra.data(), int64_t(extra.size())) != int64_t(extra.size()))
        FailToMeasure(record);
    }
    if (local.FullCompressedSize(extra) != record.CompressedSize) FailToMeasure(record);
    end += record.CompressedSize;
  } else {
    // The local sizes may be anything; the data is as long as the central header says, and the
    // descriptor behind it must repeat the central CRC-32 and sizes in exactly one of its forms.
    end += record.CompressedSize;
    uint8_t descriptor[kLongestDescriptor] = {};
    FStream->SetPosition(int64_t(end));
    const int64_t got = ReadFull(*FStream, descriptor, sizeof descriptor);
    auto repeats = [&](size_t at, bool wide) {
      if (int64_t(at + (wide ? 20 : 12)) > got) return false;
      const uint8_t* p = descriptor + at;
      const uint64_t compressed = wide ? Get64(p + 4) : Get32(p + 4);
      const uint64_t uncompressed = wide ? Get64(p + 12) : Get32(p + 8);
      return Get32(p) == record.CRC && compressed == record.CompressedSize &&
             uncompressed == record.UncompressedSize;
    };
    std::set<uint32_t> lengths;
    for (bool wide : {false, true}) {
      const uint32_t sizes = wide ? 16 : 8;
      if (Get32(descriptor) == kSpanningSignature && repeats(4, wide)) lengths.insert(8 + sizes);
      if (repeats(0, wide)) lengths.insert(4 + sizes);
    }
    if (lengths.size() != 1) FailToMeasure(record);
    end += *lengths.begin();
  }
  if (end > CDSOffset) FailToMeasure(record);
  return EntryBlock{record.Offset, end - record.Offset};
}

void TZipReader::WriteCentralDirectory(ArchiveOutput& output, const TZipPropertyArray& records) {
  const uint64_t start = output.Position();
  for (const TZipRec& record : records) {
    // Each header gets the ZIP64 extra field its values need where they are now, and no other.
    CentralHeader header = CentralHeader::For(record, record.Offset);
    header.VersionMadeBy = kVersionMadeBy;
    header.FileNameLength = uint16_t(record.FileNameBytes.size());
    header.FileCommentLength = uint16_t(record.FileCommentBytes.size());
    header.ExternalAttr = record.ExternalAttr;
    uint8_t bytes[CentralHeader::kSize];
    header.Serialize(bytes);
    output.Write(bytes, sizeof bytes);
    output.Write(record.FileNameBytes.data(), record.FileNameBytes.size());
    const std::vector<uint8_t> zip64 = CentralZip64(record, record.Offset).Serialize();
    output.Write(zip64.data(), zip64.size());
    output.Write(record.FileCommentBytes.data(), record.FileCommentBytes.size());
  }
  const std::vector<uint8_t> end = EndRecords(records.size(), start, output.Position());
  output.Write(end.data(), end.size());
}

void TZipReader::RewriteArchive(const std::function<void(ArchiveOutput& output)>& build) {
  const TEditLock lock(FFileName);
  if (lock.Result() == TEditLock::Outcome::CannotOpen) throw EZipError(kCannotOpenForWriting);
  if (lock.Result() == TEditLock::Outcome::Busy) throw EZipError(kBeingEdited);
  if (!FLoadedVersion || lock.Version() != FLoadedVersion) throw EZipError(kChanged);

  TReplacementFile replacement(FFileName);
  FileArchiveOutput output(replacement.File());
  build(output);
  output.Flush();
  // Loaded before it takes the archive's place: an archive that does not load replaces nothing.
  TZipReader rebuilt;
  rebuilt.ReadFromFile(replacement.Name());
  replacement.Commit();

  ZippedFiles = std::move(rebuilt.ZippedFiles);
  FCount = rebuilt.FCount;
  CDSOffset = rebuilt.CDSOffset;
  InputFileStream = std::move(rebuilt.InputFileStream);
  FStream = InputFileStream.get();
  FLoadedVersion = rebuilt.FLoadedVersion;
  FFileAvailable = FCount > 0;
  FUTF8FileNames = FUTF8FileNames || rebuilt.FUTF8FileNames;
}

void TZipReader::DeleteFromFile(int32_t Index) {
  if (FCount == 0 || !FFileAvailable || FFileName.empty()) throw EZipError(kNoFileToEdit);
  if (Index < 0 || Index >= FCount) throw EZipError("Index out of range.");
  if (FCount == 1) throw EZipError("The archive only contains one file.");
  RewriteArchive([&](ArchiveOutput& output) {
    TZipPropertyArray kept;
    std::vector<EntryBlock> blocks;
    for (int32_t i = 0; i < FCount; ++i) {
      if (i == Index) continue;
      kept.push_back(ZippedFiles[size_t(i)]);
      blocks.push_back(MeasureEntryBlock(kept.back()));
    }
    for (size_t k = 0; k < kept.size(); ++k) {
      kept[k].Offset = output.Position();
      FStream->SetPosition(int64_t(blocks[k].Start));
      output.CopyFrom(*FStream, blocks[k].Length);
    }
    WriteCentralDirectory(output, kept);
  });
}

void TZipReader::AddToFileFromStream(Stream& Stream, const ZipString& FileName, bool KeepDirInfo,
                                     const ZipString& PathRoot, const ZipString& AltFileName) {
  if (!FBatch) {
    AddToFileInBatch(
        [&] { AddToFileFromStream(Stream, FileName, KeepDirInfo, PathRoot, AltFileName); });
    return;
  }
  if (!FFileAvailable || FFileName.empty()) throw EZipError(kNoFileToEdit);
  const ZipString& nameSource = AltFileName.empty() ? FileName : AltFileName;
  PendingAppend entry;
  entry.Source = FileName;
  entry.NonAsciiName = !IsAscii(nameSource);
  TZipRec& record = entry.Record;
  record.FileName = EditStoredName(nameSource, KeepDirInfo, PathRoot);
  // An appended entry always has data: a name that is empty or ends in "/" would read as a
  // nameless entry or as a folder whose data every extractor drops.
  if (record.FileName.empty() || record.FileName.back() == u'/')
    throw EZipError(u"No file name to store for " + nameSource);
  record.FileNameBytes = ToUtf8(record.FileName);
  if (record.FileNameBytes.size() > kMaxNameBytes) {
    throw EZipError(u"File name too long for a zip file (more than 65535 bytes): " +
                    record.FileName.substr(0, 80) + u"...");
  }
  DosDateTime stamp = CurrentDosDateTime();
  if (dynamic_cast<FileStream*>(&Stream) != nullptr)
    GetFileDosDateTime(FileName, stamp.Time, stamp.Date);
  record.Signature = kLocalHeaderSignature;
  record.VersionMadeBy = kVersionMadeBy;
  record.CompressionMethod = kMethodDeflated;
  record.ModTime = stamp.Time;
  record.ModDate = stamp.Date;
  record.FileNameLength = uint16_t(record.FileNameBytes.size());

  if (FBatch->Queue) {
    FBatch->Entries.push_back(std::move(entry));
    FBatch->Queue->Add(FBatch->Entries.size() - 1, Stream, FileName);
    return;
  }
  // Through the scratch file: zlib in pieces, one entry at a time.
  TScratchFile scratch(FTempFileName + u"~1");
  if (!FDeflater) FDeflater = std::make_unique<Deflater>();
  const DeflatedSource deflated = DeflateSource(*FDeflater, Stream, scratch.File());
  record.CRC = deflated.Crc;
  record.UncompressedSize = deflated.Size;
  record.InternalAttr = deflated.IsText ? 1 : 0;
  const uint64_t compressedSize = uint64_t(scratch.File().Size());
  scratch.File().SetPosition(0);
  AppendEntry(entry, compressedSize,
              [&](ArchiveOutput& output) { output.CopyFrom(scratch.File(), compressedSize); });
}

void TZipReader::AppendEntry(PendingAppend& entry, uint64_t compressedSize,
                             const std::function<void(ArchiveOutput& output)>& writeData) {
  const bool utf8 = FUTF8FileNames || entry.NonAsciiName;
  TZipRec& record = entry.Record;
  record.BitFlag = utf8 ? kFlagUtf8 : 0;
  record.CompressedSize = compressedSize;
  RewriteArchive([&](ArchiveOutput& output) {
    // Everything before the central directory stays where it is, but only when every entry in
    // it can be told apart.
    for (const TZipRec& kept : ZippedFiles)
      MeasureEntryBlock(kept);
    FStream->SetPosition(0);
    output.CopyFrom(*FStream, CDSOffset);
    record.Offset = output.Position();
    record.VersionNeeded = NewEntryVersionNeeded(record);
    uint8_t bytes[LocalHeader::kSize];
    LocalHeader::For(record).Serialize(bytes);
    output.Write(bytes, sizeof bytes);
    output.Write(record.FileNameBytes.data(), record.FileNameBytes.size());
    const std::vector<uint8_t> zip64 = LocalZip64(record).Serialize();
    output.Write(zip64.data(), zip64.size());
    writeData(output);
    TZipPropertyArray records = ZippedFiles;
    records.push_back(record);
    WriteCentralDirectory(output, records);
  });
  FUTF8FileNames = utf8;
}

void TZipReader::AddToFileInBatch(const std::function<void()>& appends) {
  if (FBatch) {
    appends();
    return;
  }
  AppendBatch batch;
  if (FTempFileName.empty()) {
    batch.Queue = std::make_unique<CompressionQueue>(
        FThreads, UINT64_MAX, [&](const CompressionQueue::Entry& compressed) {
          PendingAppend& entry = batch.Entries[compressed.Index];
          entry.Record.CRC = compressed.Crc;
          entry.Record.UncompressedSize = compressed.Size;
          entry.Record.InternalAttr = IsTextData(compressed.Probe) ? 1 : 0;
          AppendEntry(entry, compressed.CompressedSize, [&](ArchiveOutput& output) {
            for (std::span<const uint8_t> piece : compressed.Compressed)
              output.Write(piece.data(), piece.size());
          });
        });
  }
  FBatch = &batch;
  struct Leave {
    TZipReader& Reader;
    ~Leave() { Reader.FBatch = nullptr; }
  } leave{*this};
  try {
    try {
      appends();
    } catch (...) {
      // The entries ahead of the failing one still go in, in order.
      if (batch.Queue) batch.Queue->Finish();
      throw;
    }
    if (batch.Queue) batch.Queue->Finish();
  } catch (const std::bad_alloc&) {
    throw EZipError("Insufficient memory available to zip the file.");
  }
}

void TZipReader::AddToFileFromDisk(const ZipString& FileName, bool KeepDirInfo,
                                   const ZipString& PathRoot, const ZipString& AltFileName) {
  if (!IsExistingFile(FileName)) throw EZipError(u"File not found - " + FileName);
  // The archive itself as a source is read as the entries ahead of it left it.
  if (FBatch && FBatch->Queue && GetFileIdentity(FileName) == GetFileIdentity(FFileName))
    FBatch->Queue->Finish();
  std::optional<FileStream> file;
  try {
    file.emplace(FileName, FileMode::OpenRead, ShareMode::DenyNone);
  } catch (const EStreamError&) {
    throw EZipError("Error opening file.");
  }
  if (OnAddFile) OnAddFile(FileName);
  AddToFileFromStream(*file, FileName, KeepDirInfo, PathRoot, AltFileName);
}

void TZipReader::AddToFileFromDirectory(const ZipString& DirectoryName, bool KeepDirInfo,
                                        const ZipString& PathRoot) {
  // An empty name would otherwise become "\", the root of the whole file system.
  if (DirectoryName.empty()) return;
  ZipString directory = ReplaceAll(DirectoryName, u'/', u'\\');
  if (directory.back() != u'\\') directory += u'\\';
  std::vector<FileIdentity> ancestors;
  AddToFileInBatch([&] { AddDirectory(directory, KeepDirInfo, PathRoot, ancestors); });
}

void TZipReader::AddDirectory(const ZipString& directory, bool KeepDirInfo,
                              const ZipString& PathRoot, std::vector<FileIdentity>& ancestors) {
  const std::optional<FileIdentity> identity = GetFileIdentity(directory);
  if (!identity || !DirectoryExists(directory)) return;
  // A link back to a folder being walked would append the tree until paths grew too long.
  if (std::find(ancestors.begin(), ancestors.end(), *identity) != ancestors.end()) return;
  ancestors.push_back(*identity);
  for (const DirectoryEntry& entry : ListDirectory(directory)) {
    if (entry.IsDirectory) {
      AddDirectory(directory + entry.Name + u'\\', KeepDirInfo, PathRoot, ancestors);
    } else {
      AddToFileFromDisk(directory + entry.Name, KeepDirInfo, PathRoot, ZipString());
    }
  }
  ancestors.pop_back();
}

}  // namespace vorlanth
