// Byte layout of the ZIP headers: each record's reading and writing next to each other.
#include "engine/zipformat.h"

#include <algorithm>

namespace vorlanth {

// The local ZIP64 block is built twice here: once to decide whether ZIP64 applies and once to
// measure its serialized length.
LocalHeader LocalHeader::For(const TZipRec& record) {
  const bool zip64 = !LocalZip64(record).Empty();
  LocalHeader h;
  // std::max only ever raises the record's version to 45, so a record that already needs a higher
  // version keeps it.
  h.VersionNeeded = zip64 ? std::max(record.VersionNeeded, kVersion45) : record.VersionNeeded;
  h.BitFlag = record.BitFlag;
  h.CompressionMethod = record.CompressionMethod;
  h.ModTime = record.ModTime;
  h.ModDate = record.ModDate;
  h.CRC = record.CRC;
  // Both size fields become all ones together, even when only one value overflows, because the
  // local block always carries both. For example, uncompressed 0x100000000 and compressed 0x1000
  // write 0xFFFFFFFF into both fields.
  h.CompressedSize = zip64 ? kAllOnes32 : uint32_t(record.CompressedSize);
  h.UncompressedSize = zip64 ? kAllOnes32 : uint32_t(record.UncompressedSize);
  h.FileNameLength = record.FileNameLength;
  // The length is 0 when neither size reaches all ones, and 20 otherwise: a 4-byte block header
  // plus two 8-byte values.
  h.ExtraFieldLength = uint16_t(LocalZip64(record).Serialize().size());
  return h;
}

std::optional<uint64_t> LocalHeader::FullCompressedSize(std::span<const uint8_t> extra) const {
  // A field that is not all ones is the true size, so the extra field is not consulted at all.
  if (CompressedSize != kAllOnes32) return CompressedSize;
  const auto block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return std::nullopt;
  // Passing whether the uncompressed field is masked lets a block holding a single value be read
  // correctly. That value is the compressed size only when the uncompressed field holds its own
  // value.
  return Zip64Extra::LocalCompressedSize(*block, UncompressedSize == kAllOnes32);
}

// Reads the fixed 30 bytes only; the caller must supply at least kSize bytes, and the signature is
// stored, not checked.
LocalHeader LocalHeader::Parse(const uint8_t* b) {
  LocalHeader h;
  h.Signature = Get32(b + 0);
  h.VersionNeeded = Get16(b + 4);
  h.BitFlag = Get16(b + 6);
  h.CompressionMethod = Get16(b + 8);
  h.ModTime = Get16(b + 10);
  h.ModDate = Get16(b + 12);
  h.CRC = Get32(b + 14);
  h.CompressedSize = Get32(b + 18);
  h.UncompressedSize = Get32(b + 22);
  h.FileNameLength = Get16(b + 26);
  h.ExtraFieldLength = Get16(b + 28);
  return h;
}

// Writes exactly kSize bytes; the name and the extra field are written after it by the caller.
void LocalHeader::Serialize(uint8_t* b) const {
  Put32(b + 0, Signature);
  Put16(b + 4, VersionNeeded);
  Put16(b + 6, BitFlag);
  Put16(b + 8, CompressionMethod);
  Put16(b + 10, ModTime);
  Put16(b + 12, ModDate);
  Put32(b + 14, CRC);
  Put32(b + 18, CompressedSize);
  Put32(b + 22, UncompressedSize);
  Put16(b + 26, FileNameLength);
  Put16(b + 28, ExtraFieldLength);
}

CentralHeader CentralHeader::For(const TZipRec& record, uint64_t offset) {
  // The extra length is computed first because it decides both the version and ExtraFieldLength.
  // For example, only an overflowing offset gives 4 + 8 = 12 bytes.
  const size_t extraLength = CentralZip64(record, offset).Serialize().size();
  CentralHeader h;
  h.VersionNeeded =
      extraLength > 0 ? std::max(record.VersionNeeded, kVersion45) : record.VersionNeeded;
  h.BitFlag = record.BitFlag;
  h.CompressionMethod = record.CompressionMethod;
  h.ModTime = record.ModTime;
  h.ModDate = record.ModDate;
  h.CRC = record.CRC;
  // Field32 turns any value of all ones or more into all ones, matching the test CentralZip64 uses
  // to add the value to the block.
  h.CompressedSize = Field32(record.CompressedSize);
  h.UncompressedSize = Field32(record.UncompressedSize);
  h.FileNameLength = record.FileNameLength;
  h.ExtraFieldLength = uint16_t(extraLength);
  h.InternalAttr = record.InternalAttr;
  h.LocalHeaderOffset = Field32(offset);
  return h;
}

// Reads the fixed 46 bytes; name, extra field and comment follow, and their lengths come from this
// header.
CentralHeader CentralHeader::Parse(const uint8_t* b) {
  CentralHeader h;
  h.Signature = Get32(b + 0);
  h.VersionMadeBy = Get16(b + 4);
  h.VersionNeeded = Get16(b + 6);
  h.BitFlag = Get16(b + 8);
  h.CompressionMethod = Get16(b + 10);
  h.ModTime = Get16(b + 12);
  h.ModDate = Get16(b + 14);
  h.CRC = Get32(b + 16);
  h.CompressedSize = Get32(b + 20);
  h.UncompressedSize = Get32(b + 24);
  h.FileNameLength = Get16(b + 28);
  h.ExtraFieldLength = Get16(b + 30);
  h.FileCommentLength = Get16(b + 32);
  h.DiskNumberStart = Get16(b + 34);
  h.InternalAttr = Get16(b + 36);
  h.ExternalAttr = Get32(b + 38);
  h.LocalHeaderOffset = Get32(b + 42);
  return h;
}

void CentralHeader::Serialize(uint8_t* b) const {
  Put32(b + 0, Signature);
  Put16(b + 4, VersionMadeBy);
  Put16(b + 6, VersionNeeded);
  Put16(b + 8, BitFlag);
  Put16(b + 10, CompressionMethod);
  Put16(b + 12, ModTime);
  Put16(b + 14, ModDate);
  Put32(b + 16, CRC);
  Put32(b + 20, CompressedSize);
  Put32(b + 24, UncompressedSize);
  Put16(b + 28, FileNameLength);
  Put16(b + 30, ExtraFieldLength);
  Put16(b + 32, FileCommentLength);
  Put16(b + 34, DiskNumberStart);
  Put16(b + 36, InternalAttr);
  Put32(b + 38, ExternalAttr);
  Put32(b + 42, LocalHeaderOffset);
}

// Reads the fixed 22 bytes; any archive comment after them is left to the caller.
EndRecord EndRecord::Parse(const uint8_t* b) {
  EndRecord r;
  r.Signature = Get32(b + 0);
  r.ThisDisk = Get16(b + 4);
  r.CentralDirectoryDisk = Get16(b + 6);
  r.RecordsOnThisDisk = Get16(b + 8);
  r.TotalRecords = Get16(b + 10);
  r.CentralDirectorySize = Get32(b + 12);
  r.CentralDirectoryOffset = Get32(b + 16);
  r.CommentLength = Get16(b + 20);
  return r;
}

void EndRecord::Serialize(uint8_t* b) const {
  Put32(b + 0, Signature);
  Put16(b + 4, ThisDisk);
  Put16(b + 6, CentralDirectoryDisk);
  Put16(b + 8, RecordsOnThisDisk);
  Put16(b + 10, TotalRecords);
  Put32(b + 12, CentralDirectorySize);
  Put32(b + 16, CentralDirectoryOffset);
  Put16(b + 20, CommentLength);
}

std::optional<std::span<const uint8_t>> FindExtraBlock(std::span<const uint8_t> extra,
                                                       uint16_t id) {
  while (extra.size() >= 4) {
    const uint16_t blockId = Get16(extra.data());
    const size_t length = Get16(extra.data() + 2);
    // The subtraction cannot wrap because the loop guarantees at least 4 bytes. A block claiming 8
    // data bytes with only 6 left stops the search instead of reading past the span.
    if (length > extra.size() - 4) break;
    if (blockId == id) return extra.subspan(4, length);
    // Skips this block's header and data; fewer than 4 trailing bytes end the loop.
    extra = extra.subspan(4 + length);
  }
  return std::nullopt;
}

std::optional<Zip64Extra> Zip64Extra::Parse(std::span<const uint8_t> data, bool uncompressed,
                                            bool compressed, bool offset, bool disk) {
  Zip64Extra values;
  size_t at = 0;
  // Values are taken in the fixed order uncompressed, compressed, offset, and only those the
  // header marks, so the position of each depends on which earlier ones are present.
  auto take64 = [&](bool wanted, std::optional<uint64_t>& value) {
    if (!wanted) return true;
    // at only advances after this check passes, so it never exceeds data.size() and the
    // subtraction stays non-negative.
    if (data.size() - at < 8) return false;
    value = Get64(data.data() + at);
    at += 8;
    return true;
  };
  if (!take64(uncompressed, values.UncompressedSize) ||
      !take64(compressed, values.CompressedSize) || !take64(offset, values.Offset))
    return std::nullopt;
  if (disk) {
    if (data.size() - at < 4) return std::nullopt;
    values.Disk = Get32(data.data() + at);
  }
  return values;
}

std::optional<uint64_t> Zip64Extra::LocalCompressedSize(std::span<const uint8_t> data,
                                                        bool uncompressedAllOnes) {
  // A block of two or more values has the compressed size second, at byte 8.
  if (data.size() >= 16) return Get64(data.data() + 8);
  // A single value is the compressed size only when the uncompressed field is not all ones;
  // otherwise that value is the uncompressed size, and none is returned.
  if (data.size() >= 8 && !uncompressedAllOnes) return Get64(data.data());
  return std::nullopt;
}

std::vector<uint8_t> Zip64Extra::Serialize() const {
  if (Empty()) return {};
  // The first 4 bytes are reserved for the ID and the length, which are filled in once the values
  // are appended.
  std::vector<uint8_t> block(4);
  auto append = [&](uint64_t value, size_t bytes) {
    uint8_t field[8];
    Put64(field, value);
    block.insert(block.end(), field, field + bytes);
  };
  if (UncompressedSize) append(*UncompressedSize, 8);
  if (CompressedSize) append(*CompressedSize, 8);
  if (Offset) append(*Offset, 8);
  // The disk number uses only the low 4 bytes of the little-endian 8-byte buffer, which hold the
  // whole 32-bit value.
  if (Disk) append(*Disk, 4);
  Put16(block.data(), kZip64ExtraId);
  // The length excludes the 4 header bytes, so it ranges from 8 to 28.
  Put16(block.data() + 2, uint16_t(block.size() - 4));
  return block;
}

// Reads the fixed 56 bytes; any extensible data that RecordSize announces beyond them is not read.
Zip64EndRecord Zip64EndRecord::Parse(const uint8_t* b) {
  Zip64EndRecord r;
  r.Signature = Get32(b + 0);
  r.RecordSize = Get64(b + 4);
  r.VersionMadeBy = Get16(b + 12);
  r.VersionNeeded = Get16(b + 14);
  r.ThisDisk = Get32(b + 16);
  r.CentralDirectoryDisk = Get32(b + 20);
  r.RecordsOnThisDisk = Get64(b + 24);
  r.TotalRecords = Get64(b + 32);
  r.CentralDirectorySize = Get64(b + 40);
  r.CentralDirectoryOffset = Get64(b + 48);
  return r;
}

void Zip64EndRecord::Serialize(uint8_t* b) const {
  Put32(b + 0, Signature);
  Put64(b + 4, RecordSize);
  Put16(b + 12, VersionMadeBy);
  Put16(b + 14, VersionNeeded);
  Put32(b + 16, ThisDisk);
  Put32(b + 20, CentralDirectoryDisk);
  Put64(b + 24, RecordsOnThisDisk);
  Put64(b + 32, TotalRecords);
  Put64(b + 40, CentralDirectorySize);
  Put64(b + 48, CentralDirectoryOffset);
}

Zip64Locator Zip64Locator::Parse(const uint8_t* b) {
  Zip64Locator r;
  r.Signature = Get32(b + 0);
  r.Zip64EndRecordDisk = Get32(b + 4);
  r.Zip64EndRecordOffset = Get64(b + 8);
  r.TotalDisks = Get32(b + 16);
  return r;
}

void Zip64Locator::Serialize(uint8_t* b) const {
  Put32(b + 0, Signature);
  Put32(b + 4, Zip64EndRecordDisk);
  Put64(b + 8, Zip64EndRecordOffset);
  Put32(b + 16, TotalDisks);
}

Zip64Extra LocalZip64(const TZipRec& record) {
  Zip64Extra extra;
  // The test is >= rather than >, because a size of exactly all ones would otherwise be mistaken
  // for the ZIP64 marker.
  if (record.CompressedSize >= kAllOnes32 || record.UncompressedSize >= kAllOnes32) {
    extra.UncompressedSize = record.UncompressedSize;
    extra.CompressedSize = record.CompressedSize;
  }
  return extra;
}

Zip64Extra CentralZip64(const TZipRec& record, uint64_t offset) {
  Zip64Extra extra;
  // Each value is added on its own, unlike the local block, which holds both sizes together.
  if (record.UncompressedSize >= kAllOnes32) extra.UncompressedSize = record.UncompressedSize;
  if (record.CompressedSize >= kAllOnes32) extra.CompressedSize = record.CompressedSize;
  if (offset >= kAllOnes32) extra.Offset = offset;
  return extra;
}

uint16_t NewEntryVersionNeeded(const TZipRec& record) {
  // The record's Offset is taken as the local header position, so it must be set before this is
  // called.
  const bool zip64 = !LocalZip64(record).Empty() || !CentralZip64(record, record.Offset).Empty();
  return zip64 ? kVersion45 : kVersion20;
}

std::vector<uint8_t> EndRecords(uint64_t entries, uint64_t centralStart, uint64_t centralEnd) {
  // This assumes centralEnd is not before centralStart; otherwise the unsigned size wraps to a
  // huge value and forces ZIP64.
  const uint64_t size = centralEnd - centralStart;
  const bool zip64 = entries > kMaxEntries || size >= kAllOnes32 || centralStart >= kAllOnes32;
  std::vector<uint8_t> bytes;
  if (zip64) {
    Zip64EndRecord record;
    record.VersionMadeBy = kVersionMadeBy;
    record.RecordsOnThisDisk = record.TotalRecords = entries;
    record.CentralDirectorySize = size;
    record.CentralDirectoryOffset = centralStart;
    Zip64Locator locator;
    // The ZIP64 end record is written immediately after the directory, so its offset is
    // centralEnd.
    locator.Zip64EndRecordOffset = centralEnd;
    bytes.resize(Zip64EndRecord::kSize + Zip64Locator::kSize);
    record.Serialize(bytes.data());
    locator.Serialize(bytes.data() + Zip64EndRecord::kSize);
  }
  EndRecord end;
  end.RecordsOnThisDisk = end.TotalRecords = entries > kMaxEntries ? kAllOnes16 : uint16_t(entries);
  end.CentralDirectorySize = Field32(size);
  end.CentralDirectoryOffset = Field32(centralStart);
  // The end record always comes last, after the 76 ZIP64 bytes when they are present, giving 22 or
  // 98 bytes in all.
  const size_t at = bytes.size();
  bytes.resize(at + EndRecord::kSize);
  end.Serialize(bytes.data() + at);
  return bytes;
}

}  // namespace vorlanth
