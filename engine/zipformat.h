// The ZIP records as this system writes and reads them: signatures, the entry record and the
// byte layout of each header, parsed and serialised side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace vorlanth {

// The engine's failure; its message is the text the script sees.
class EZipError : public Exception {
 public:
  using Exception::Exception;
};

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
// Begins a spanned output; the same value also marks data descriptors written by other tools.
constexpr uint32_t kSpanningSignature = 0x08074b50;
// Replaces the spanning signature when a spanned output fits in one volume ("PK00").
constexpr uint32_t kSingleVolumeMarker = 0x30304b50;
// Ends the central directory of an archive whose counts, sizes or offsets need 64 bits; the
// locator after it gives its position to readers that start from the end.
constexpr uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr uint16_t kVersion20 = 20;
// "Version made by" of every central header this system writes, new or rewritten: host 11
// (NTFS), version 2.0. The external attributes keep their Windows meaning, and unlike host 0
// (MS-DOS) it makes Info-ZIP's unzip honour flag bit 11 instead of reading names as OEM text.
constexpr uint16_t kVersionMadeBy = 0x0B14;
// Version needed to extract an entry or archive that carries ZIP64 records.
constexpr uint16_t kVersion45 = 45;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagEncrypted = 1 << 0;
constexpr uint16_t kFlagDataDescriptor = 1 << 3;
constexpr uint16_t kFlagUtf8 = 1 << 11;
// External attributes of an entry fetched from a URL.
constexpr uint32_t kUrlExternalAttributes = 128;

// Field limits; a value beyond them cannot be written without ZIP64 records.
constexpr uint32_t kMaxEntries = 0xFFFF;
constexpr uint64_t kMaxSize = 0xFFFFFFFFull;
constexpr size_t kMaxNameBytes = 0xFFFF;
// A 32-bit size or offset, or a 16-bit count or disk number, of all ones: the real value is
// in the ZIP64 extra field or the ZIP64 end record.
constexpr uint32_t kAllOnes32 = 0xFFFFFFFF;
constexpr uint16_t kAllOnes16 = 0xFFFF;
// Header ID of the ZIP64 extended-information extra field.
constexpr uint16_t kZip64ExtraId = 0x0001;

// One archive entry as the engine holds it. The writer fills it while writing the entry and
// reads it back for the central directory; the reader fills it from a central header.
// Sizes, offsets and the disk number hold their full values, from a ZIP64 extra field where the
// header's field is all ones.
struct TZipRec {
  ZipString FileName;  // stored name, "/" as separator
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t CRC = 0;
  uint16_t InternalAttr = 0;  // 1 text, 0 binary
  uint32_t ExternalAttr = 0;
  // Writer: position of the local header in the whole output. Reader: the offset as stored.
  uint64_t Offset = 0;
  // Writer: volume of the local header counted from 1. Reader: disk number as stored, from 0.
  uint32_t Disk = 0;
  uint32_t Signature = 0;
  uint16_t VersionNeeded = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t BitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;  // of the central header
  uint16_t FileCommentLength = 0;
  ZipString Path;
  uint64_t FileStartPos = 0;
  ZipString FileComment;
  uint16_t ExtraFieldLengthLocal = 0;  // of the local header
  // The name and comment bytes as the central header stores them, which an edit writes back
  // unchanged whatever their decoding.
  std::string FileNameBytes;
  std::string FileCommentBytes;
};

using TZipPropertyArray = std::vector<TZipRec>;
// Output positions: where volumes begin, or where central directory headers begin.
using TDiskBreakArray = std::vector<uint64_t>;

// Little-endian field access.
inline uint16_t Get16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(v >> (8 * i));
}
inline uint64_t Get64(const uint8_t* p) {
  return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}
inline void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}

// The data of the first block with header ID `id` in an extra field (blocks of a 16-bit ID, a
// 16-bit length and that many bytes); none when there is none. A block that runs past the
// field's end ends the search.
std::optional<std::span<const uint8_t>> FindExtraBlock(std::span<const uint8_t> extra, uint16_t id);

// The ZIP64 extended-information extra field (ID 0x0001): 64-bit values for the header fields
// that hold all ones, in this order, each present only when its field holds all ones.
struct Zip64Extra {
  std::optional<uint64_t> UncompressedSize;
  std::optional<uint64_t> CompressedSize;
  std::optional<uint64_t> Offset;
  std::optional<uint32_t> Disk;

  // The values a header asks for, from the block's data; none when the data is too short.
  static std::optional<Zip64Extra> Parse(std::span<const uint8_t> data, bool uncompressed,
                                         bool compressed, bool offset, bool disk);
  // The compressed size of a local header whose size fields hold all ones. The local block
  // should hold both sizes, uncompressed first; a block of one value holds the compressed size
  // when only that field is all ones. None when the block does not give it.
  static std::optional<uint64_t> LocalCompressedSize(std::span<const uint8_t> data,
                                                     bool uncompressedAllOnes);
  bool Empty() const { return !UncompressedSize && !CompressedSize && !Offset && !Disk; }
  // The whole block: ID, data length and the values present; empty when none is.
  std::vector<uint8_t> Serialize() const;
};

// A 64-bit size or offset as its 32-bit field holds it: all ones when the value does not fit
// (all ones itself included, which readers take as "see the ZIP64 extra field").
constexpr uint32_t Field32(uint64_t value) {
  return value >= kAllOnes32 ? kAllOnes32 : uint32_t(value);
}
// The ZIP64 extra field of an entry's local header: both sizes when either does not fit, as
// the local header's block must hold both; nothing otherwise.
Zip64Extra LocalZip64(const TZipRec& record);
// The ZIP64 extra field of an entry's central header, its local header at `offset`: each size
// and the offset that does not fit, nothing otherwise.
Zip64Extra CentralZip64(const TZipRec& record, uint64_t offset);
// The version needed to extract a new entry whose local header is at record.Offset: 4.5 when
// either of its headers carries a ZIP64 extra field (both then say so), 2.0 otherwise.
uint16_t NewEntryVersionNeeded(const TZipRec& record);

// Local file header: 30 bytes, then the name and the extra field.
struct LocalHeader {
  static constexpr size_t kSize = 30;
  uint32_t Signature = kLocalHeaderSignature;
  uint16_t VersionNeeded = kVersion20;
  uint16_t BitFlag = 0;
  uint16_t CompressionMethod = kMethodDeflated;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t CRC = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;

  // The header of an entry as its record describes it, with LocalZip64(record) as its extra
  // field: sizes that do not fit hold all ones there, and it needs version 4.5.
  static LocalHeader For(const TZipRec& record);
  static LocalHeader Parse(const uint8_t* bytes);
  // The compressed size: the field's own value, or, when it holds all ones, the one the ZIP64
  // block of `extra` (this header's extra field) gives; none when that gives none.
  std::optional<uint64_t> FullCompressedSize(std::span<const uint8_t> extra) const;
  void Serialize(uint8_t* bytes) const;
};

// Central directory header: 46 bytes, then name, extra field and comment.
struct CentralHeader {
  static constexpr size_t kSize = 46;
  uint32_t Signature = kCentralHeaderSignature;
  uint16_t VersionMadeBy = kVersionMadeBy;
  uint16_t VersionNeeded = kVersion20;
  uint16_t BitFlag = 0;
  uint16_t CompressionMethod = kMethodDeflated;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t CRC = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0;
  uint32_t LocalHeaderOffset = 0;

  // The header of an entry whose local header is at `offset`, as its record describes it, made
  // by kVersionMadeBy whatever the record says, with CentralZip64(record, offset) as its extra
  // field (sizes and an offset that do not fit hold all ones, and it needs version 4.5) and no
  // comment; the caller fills in the disk number and the external attributes.
  static CentralHeader For(const TZipRec& record, uint64_t offset);
  static CentralHeader Parse(const uint8_t* bytes);
  void Serialize(uint8_t* bytes) const;
};

// End of central directory record: 22 bytes; this system writes no archive comment.
struct EndRecord {
  static constexpr size_t kSize = 22;
  uint32_t Signature = kEndRecordSignature;
  uint16_t ThisDisk = 0;
  uint16_t CentralDirectoryDisk = 0;
  uint16_t RecordsOnThisDisk = 0;
  uint16_t TotalRecords = 0;
  uint32_t CentralDirectorySize = 0;
  uint32_t CentralDirectoryOffset = 0;
  uint16_t CommentLength = 0;

  static EndRecord Parse(const uint8_t* bytes);
  void Serialize(uint8_t* bytes) const;
};

// ZIP64 end of central directory record: 56 bytes, no extensible data. Written before the
// locator and the end record when a count, size or offset does not fit the end record.
struct Zip64EndRecord {
  static constexpr size_t kSize = 56;
  uint32_t Signature = kZip64EndRecordSignature;
  uint64_t RecordSize = kSize - 12;  // the bytes after this field
  uint16_t VersionMadeBy = kVersion20;
  uint16_t VersionNeeded = kVersion45;
  uint32_t ThisDisk = 0;
  uint32_t CentralDirectoryDisk = 0;
  uint64_t RecordsOnThisDisk = 0;
  uint64_t TotalRecords = 0;
  uint64_t CentralDirectorySize = 0;
  uint64_t CentralDirectoryOffset = 0;

  static Zip64EndRecord Parse(const uint8_t* bytes);
  void Serialize(uint8_t* bytes) const;
};

// ZIP64 end of central directory locator: 20 bytes, between the ZIP64 end record and the end
// record.
struct Zip64Locator {
  static constexpr size_t kSize = 20;
  uint32_t Signature = kZip64LocatorSignature;
  uint32_t Zip64EndRecordDisk = 0;
  uint64_t Zip64EndRecordOffset = 0;
  uint32_t TotalDisks = 1;

  static Zip64Locator Parse(const uint8_t* bytes);
  void Serialize(uint8_t* bytes) const;
};

// The end of an unspanned archive's central directory, which holds `entries` headers from
// `centralStart` to `centralEnd`: the end record alone, or, when the count is above 65535 or
// the directory's size or offset does not fit 32 bits, the ZIP64 end record, its locator and
// an end record whose fields that do not fit hold all ones.
std::vector<uint8_t> EndRecords(uint64_t entries, uint64_t centralStart, uint64_t centralEnd);

}  // namespace vorlanth
