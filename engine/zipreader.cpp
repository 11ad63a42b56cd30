// TZipReader: loading an archive's entry table from a file or a stream, and listing it.
#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "engine/deflater.h"
#include "engine/entrydecoder.h"
#include "engine/zipwriter.h"
#include "platform/filelock.h"
#include "platform/files.h"
#include "platform/streamread.h"

namespace vorlanth {

namespace {

const char* const kInvalidFormat = "Error reading zip file - invalid format.";
const char* const kEncrypted = "Error reading zip file - encrypted files are not supported.";
const char* const kMethodNotSupported =
    "Error reading zip file - compression method not supported.";
const char* const kUnsupportedFormat = "Error reading zip file - unsupported format.";
const char* const kBadZip64Extra = "Error reading zip file - invalid ZIP64 extra field.";
const char* const kNoCentralDirectory = "Error reading zip file - central directory not found.";
const char* const kReadError = "Error reading zip file.";
const char* const kHeaderAcrossVolumes =
    "Error reading zip file - a header is split across two volumes.";
const char* const kOverlapping =
    "Error reading zip file - entries overlap one another (possible zip bomb).";
const char* const kIntoCentralDirectory =
    "Error reading zip file - an entry runs into the central directory.";

// Offset of the byte after the compressed-size field in a local header.
constexpr int64_t kAfterCompressedSize = 22;

}  // namespace

TZipReader::TZipReader() = default;
TZipReader::~TZipReader() = default;

void TZipReader::ClearTable() {
  ZippedFiles.clear();
  FCount = 0;
}

void TZipReader::Unload() {
  ClearTable();
  FStream = nullptr;
  InputFileStream.reset();
  FLoadedVersion.reset();
  FFileAvailable = false;
  FSpannedFileAvailable = false;
  FFileName.clear();
  FWalkResume = WalkResume::Start;
  SpannedAmountRead = 0;
  FWalkedHeaders.clear();
  FVolumeStarts.clear();
  FVolumeStart = 0;
  FCentralStart = 0;
}

void TZipReader::ReadFromFile(const ZipString& FileName) {
  if (!IsExistingFile(FileName)) throw EZipError(u"File not found - " + FileName);
  Unload();
  try {
    InputFileStream = std::make_unique<TReadOnlyCachedFileStream>(FileName);
  } catch (const std::exception&) {
    throw EZipError("Error opening file.");
  }
  FStream = InputFileStream.get();
  // Taken before the walk: any change from now on counts as a change since the load.
  FLoadedVersion = GetFileVersion(InputFileStream->Handle());
  LoadEntries();
  FFileAvailable = FCount > 0;
  FFileName = FileName;
}

void TZipReader::ReadFromStream(Stream& FileStream) {
  Unload();
  FStream = &FileStream;
  LoadEntries();
  FFileAvailable = FCount > 0;
}

void TZipReader::LoadEntries() {
  try {
    ReadZipEntries();
    CheckEntrySpans();
  } catch (...) {
    // Nothing of a failed load may be combined later with another archive's data.
    Unload();
    throw;
  }
}

void TZipReader::ReadZipEntries(bool inVolume) {
  FWalkInVolume = inVolume;
  try {
    const int64_t streamSize = FStream->Size();
    WalkEnd walked = WalkEnd::VolumeEnd;
    switch (FWalkResume) {
      case WalkResume::Start: {
        uint32_t signature = ReadSignature();
        if (signature == kSingleVolumeMarker || signature == kSpanningSignature)
          signature = ReadSignature();
        if (signature != kLocalHeaderSignature) throw EZipError(kInvalidFormat);
        walked = WalkLocalHeaders(streamSize);
        break;
      }
      case WalkResume::EntryData:
        walked = WalkLocalHeaders(streamSize);
        break;
      case WalkResume::NextRecord: {
        const uint32_t signature = ReadSignature();
        if (signature == kCentralHeaderSignature) {
          walked = WalkEnd::CentralDirectory;
        } else if (signature == kLocalHeaderSignature) {
          walked = WalkLocalHeaders(streamSize);
        } else {
          throw EZipError(kInvalidFormat);
        }
        break;
      }
      case WalkResume::CentralHeader: {
        const uint32_t signature = ReadSignature();
        if (signature == kEndRecordSignature) {
          FWalkResume = WalkResume::Finished;
        } else if (signature == kCentralHeaderSignature) {
          ReadCentralDirectory(streamSize, false);
        } else {
          throw EZipError(kInvalidFormat);
        }
        return;
      }
      case WalkResume::Finished:
        // A volume after the one that ends the archive belongs to no set this one makes.
        throw EZipError(kInvalidFormat);
    }
    switch (walked) {
      case WalkEnd::Scan:
        ScanForCentralDirectory();
        [[fallthrough]];
      case WalkEnd::CentralDirectory: {
        CDSOffset = uint64_t(FStream->Position() - 4);
        FCentralStart = FVolumeStart + int64_t(CDSOffset);
        ReadCentralDirectory(streamSize, walked == WalkEnd::Scan);
        break;
      }
      case WalkEnd::VolumeEnd:
        break;
    }
  } catch (const EZipError&) {
    throw;
  } catch (const std::exception&) {
    throw EZipError(kReadError);
  }
}

uint32_t TZipReader::ReadSignature() {
  uint8_t bytes[4];
  const int64_t read = ReadFull(*FStream, bytes, 4);
  if (read != 4) {
    if (FWalkInVolume && read > 0) throw EZipError(kHeaderAcrossVolumes);
    // A signature cut off by the end of the data is no signature at all.
    throw EZipError(kInvalidFormat);
  }
  return Get32(bytes);
}

void TZipReader::RequireInVolume(int64_t streamSize, int64_t bytes) {
  if (FWalkInVolume && FStream->Position() + bytes > streamSize)
    throw EZipError(kHeaderAcrossVolumes);
}

bool TZipReader::StopsAtVolumeEnd(int64_t streamSize, WalkResume next) {
  if (!FWalkInVolume || FStream->Position() < streamSize) return false;
  FWalkResume = next;
  return true;
}

TZipReader::WalkEnd TZipReader::WalkLocalHeaders(int64_t streamSize) {
  for (;;) {
    if (FWalkResume != WalkResume::EntryData) {
      // The signature has just been read.
      const int64_t headerStart = FStream->Position() - 4;
      RequireInVolume(streamSize, LocalHeader::kSize - 4);
      std::array<uint8_t, LocalHeader::kSize> bytes;
      Put32(bytes.data(), kLocalHeaderSignature);
      FStream->ReadBuffer(bytes.data() + 4, LocalHeader::kSize - 4);
      const LocalHeader header = LocalHeader::Parse(bytes.data());
      if (header.BitFlag & kFlagEncrypted) throw EZipError(kEncrypted);
      if (header.CompressionMethod != kMethodStored && header.CompressionMethod != kMethodDeflated)
        throw EZipError(kMethodNotSupported);
      if (header.BitFlag & kFlagUtf8) FUTF8FileNames = true;
      const bool descriptor = (header.BitFlag & kFlagDataDescriptor) != 0;
      const int64_t variableLength = int64_t(header.FileNameLength) + header.ExtraFieldLength;
      // All ones without a data descriptor: the size is in the ZIP64 extra field.
      std::optional<uint64_t> zip64Size;
      const bool readVariable = !descriptor && header.CompressedSize == kAllOnes32;
      if (readVariable) {
        RequireInVolume(streamSize, variableLength);
        std::vector<uint8_t> variable(static_cast<size_t>(variableLength));
        FStream->ReadBuffer(variable.data(), variableLength);
        zip64Size = header.FullCompressedSize(
            std::span<const uint8_t>(variable).subspan(header.FileNameLength));
      }
      ACompressedSize = zip64Size.value_or(header.CompressedSize);
      SpannedAmountRead = 0;
      const int64_t afterSize = headerStart + kAfterCompressedSize;
      // A volume's data may go on in the next volume, so only a whole archive has an end to
      // measure the size against.
      if (descriptor || (ACompressedSize == kAllOnes32 && !zip64Size) ||
          (!FWalkInVolume && ACompressedSize > uint64_t(streamSize - afterSize))) {
        FStream->SetPosition(afterSize);
        return WalkEnd::Scan;
      }
      FLastLocalExtraLength = header.ExtraFieldLength;
      FWalkedHeaders.push_back(
          {FVolumeStart + headerStart, uint32_t(int64_t(LocalHeader::kSize) + variableLength)});
      if (!readVariable) {
        RequireInVolume(streamSize, variableLength);
        FStream->Seek(variableLength, SeekOrigin::Current);
      }
    }
    const uint64_t dataLeft = ACompressedSize - SpannedAmountRead;
    if (FWalkInVolume) {
      // The entry's data goes on in the next volume.
      const uint64_t bytesLeft = uint64_t(std::max<int64_t>(0, streamSize - FStream->Position()));
      if (bytesLeft < dataLeft) {
        FWalkResume = WalkResume::EntryData;
        SpannedAmountRead += bytesLeft;
        return WalkEnd::VolumeEnd;
      }
    }
    FStream->Seek(int64_t(dataLeft), SeekOrigin::Current);
    SpannedAmountRead = 0;
    FWalkResume = WalkResume::Start;
    if (StopsAtVolumeEnd(streamSize, WalkResume::NextRecord)) return WalkEnd::VolumeEnd;
    const uint32_t signature = ReadSignature();
    if (signature == kCentralHeaderSignature) return WalkEnd::CentralDirectory;
    if (signature != kLocalHeaderSignature) throw EZipError(kInvalidFormat);
  }
}

void TZipReader::ScanForCentralDirectory() {
  if (!FSpannedFileList.empty()) throw EZipError(kUnsupportedFormat);
  static constexpr std::array<uint8_t, 4> kPattern = {0x50, 0x4B, 0x01, 0x02};
  constexpr size_t kChunk = 65536;
  constexpr size_t kOverlap = kPattern.size() - 1;
  std::vector<uint8_t> chunk(kChunk + kOverlap);
  int64_t chunkPosition = FStream->Position();  // stream position of chunk[0]
  size_t kept = 0;
  for (;;) {
    const int64_t n = FStream->Read(chunk.data() + kept, kChunk);
    if (n <= 0) throw EZipError(kNoCentralDirectory);
    const auto filled = chunk.begin() + ptrdiff_t(kept + size_t(n));
    const auto match = std::search(chunk.begin(), filled, kPattern.begin(), kPattern.end());
    if (match != filled) {
      FStream->SetPosition(chunkPosition + (match - chunk.begin()) + int64_t(kPattern.size()));
      return;
    }
    // Keep the tail that could begin a match split across two reads.
    kept = std::min<size_t>(kOverlap, size_t(filled - chunk.begin()));
    std::copy(filled - ptrdiff_t(kept), filled, chunk.begin());
    chunkPosition += (filled - chunk.begin()) - ptrdiff_t(kept);
  }
}

void TZipReader::ReadCentralDirectory(int64_t streamSize, bool scanned) {
  for (;;) {
    // The signature has just been read.
    RequireInVolume(streamSize, CentralHeader::kSize - 4);
    std::array<uint8_t, CentralHeader::kSize> bytes;
    Put32(bytes.data(), kCentralHeaderSignature);
    FStream->ReadBuffer(bytes.data() + 4, CentralHeader::kSize - 4);
    const CentralHeader header = CentralHeader::Parse(bytes.data());
    if (header.BitFlag & kFlagEncrypted) throw EZipError(kEncrypted);
    RequireInVolume(streamSize, int64_t(header.FileNameLength) + header.ExtraFieldLength +
                                    header.FileCommentLength);

    TZipRec& record = ZippedFiles.emplace_back();
    ++FCount;
    record.VersionMadeBy = header.VersionMadeBy;
    record.VersionNeeded = header.VersionNeeded;
    record.BitFlag = header.BitFlag;
    record.CompressionMethod = header.CompressionMethod;
    record.ModTime = header.ModTime;
    record.ModDate = header.ModDate;
    record.CRC = header.CRC;
    record.CompressedSize = header.CompressedSize;
    record.UncompressedSize = header.UncompressedSize;
    record.FileNameLength = header.FileNameLength;
    record.ExtraFieldLength = header.ExtraFieldLength;
    record.ExtraFieldLengthLocal = scanned ? header.ExtraFieldLength : FLastLocalExtraLength;
    record.FileCommentLength = header.FileCommentLength;
    record.Disk = header.DiskNumberStart;
    record.InternalAttr = header.InternalAttr;
    record.ExternalAttr = header.ExternalAttr;
    record.Offset = header.LocalHeaderOffset;

    record.FileNameBytes = ReadBytes(*FStream, header.FileNameLength);
    record.FileName = DecodeStoredText(record.FileNameBytes);
    if (!IsAscii(record.FileName)) FUTF8FileNames = true;
    std::vector<uint8_t> extra(header.ExtraFieldLength);
    FStream->ReadBuffer(extra.data(), int64_t(extra.size()));
    ApplyZip64Extra(header, extra, record);
    if (header.FileCommentLength != 0) {
      record.FileCommentBytes = ReadBytes(*FStream, header.FileCommentLength);
      record.FileComment = DecodeStoredText(record.FileCommentBytes);
      if (!IsAscii(record.FileComment)) FUTF8FileNames = true;
    }

    if (StopsAtVolumeEnd(streamSize, WalkResume::CentralHeader)) return;
    const uint32_t signature = ReadSignature();
    // The end records, ZIP64 or not, are not read: the walk has found every entry.
    if (signature == kEndRecordSignature || signature == kZip64EndRecordSignature) {
      FWalkResume = WalkResume::Finished;
      return;
    }
    if (signature != kCentralHeaderSignature) throw EZipError(kInvalidFormat);
  }
}

void TZipReader::ApplyZip64Extra(const CentralHeader& header, std::span<const uint8_t> extra,
                                 TZipRec& record) {
  const bool uncompressed = header.UncompressedSize == kAllOnes32;
  const bool compressed = header.CompressedSize == kAllOnes32;
  const bool offset = header.LocalHeaderOffset == kAllOnes32;
  const bool disk = header.DiskNumberStart == kAllOnes16;
  if (!uncompressed && !compressed && !offset && !disk) return;
  // Without the block, all ones is taken as the value itself, as other readers do.
  const auto block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return;
  const std::optional<Zip64Extra> values =
      Zip64Extra::Parse(*block, uncompressed, compressed, offset, disk);
  if (!values) throw EZipError(kBadZip64Extra);
  record.UncompressedSize = values->UncompressedSize.value_or(record.UncompressedSize);
  record.CompressedSize = values->CompressedSize.value_or(record.CompressedSize);
  record.Offset = values->Offset.value_or(record.Offset);
  record.Disk = values->Disk.value_or(record.Disk);
}

void TZipReader::CheckEntrySpans() {
  // Each entry occupies its local header, name, extra field and data. Entries that share bytes
  // would let a small archive extract to any size (one entry's data named many times), so they
  // are refused here, from the offsets alone: one sort, no data read. A spanned set's volumes
  // count as one run of bytes, so an entry's data may go on into the next volume. The walk met
  // the headers in file order; a header it did not walk (after a scan) is read on its own.
  struct Span {
    uint64_t Start;
    uint64_t End;
  };
  // Far beyond any archive: sizes and offsets past it cannot lie before the central directory,
  // and sums of them cannot wrap.
  constexpr uint64_t kBeyond = uint64_t(1) << 62;
  const bool spanned = !FVolumeStarts.empty();
  std::vector<Span> spans;
  spans.reserve(ZippedFiles.size());
  for (const TZipRec& record : ZippedFiles) {
    if (uint64_t(record.Offset) >= kBeyond || uint64_t(record.CompressedSize) >= kBeyond)
      throw EZipError(kIntoCentralDirectory);
    uint64_t start = record.Offset;
    if (spanned) {
      // A volume the list does not hold cannot be extracted from; it takes no place.
      if (size_t(record.Disk) + 1 >= FVolumeStarts.size()) continue;
      start += uint64_t(FVolumeStarts[record.Disk]);
    }
    uint64_t headerLength = LocalHeader::kSize + uint64_t(record.FileNameLength);
    const auto walked = std::lower_bound(FWalkedHeaders.begin(), FWalkedHeaders.end(), start,
                                         [](const WalkedHeader& header, uint64_t position) {
                                           return uint64_t(header.Start) < position;
                                         });
    if (walked != FWalkedHeaders.end() && uint64_t(walked->Start) == start) {
      headerLength = walked->Length;
    } else if (!spanned) {
      std::array<uint8_t, LocalHeader::kSize> bytes{};
      FStream->SetPosition(int64_t(start));
      if (ReadFull(*FStream, bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size()) &&
          Get32(bytes.data()) == kLocalHeaderSignature) {
        const LocalHeader header = LocalHeader::Parse(bytes.data());
        headerLength =
            LocalHeader::kSize + uint64_t(header.FileNameLength) + header.ExtraFieldLength;
      }
    }
    spans.push_back({start, start + headerLength + uint64_t(record.CompressedSize)});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.Start < b.Start; });
  uint64_t end = 0;
  for (const Span& span : spans) {
    if (span.Start < end) throw EZipError(kOverlapping);
    if (span.End > uint64_t(FCentralStart)) throw EZipError(kIntoCentralDirectory);
    end = span.End;
  }
}

std::string TZipReader::ReadBytes(Stream& stream, uint32_t count) {
  std::string bytes(count, '\0');
  stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

ZipString TZipReader::ReadTextFromStream(Stream& stream, uint32_t count) {
  return DecodeStoredText(ReadBytes(stream, count));
}

ZipString TZipReader::DecodeStoredText(const std::string& bytes) {
  if (bytes.empty()) return {};
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // A name that is a byte-order mark alone would come out empty: it is taken as ANSI text too.
  std::optional<ZipString> decoded = DecodeUtf8Strict(text);
  if (decoded && !decoded->empty()) return *std::move(decoded);
  return FromAnsi(bytes);
}

TZipRec TZipReader::Get_FileProperties(int32_t Index) const {
  if (Index < 0 || Index >= FCount) throw EZipError("Index out of range.");
  return ZippedFiles[size_t(Index)];
}

}  // namespace vorlanth
