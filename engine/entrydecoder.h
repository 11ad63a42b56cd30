// Writes one entry's content out of its stored data, checked against its size and CRC-32.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include "engine/bytebuffer.h"
#include "engine/zipformat.h"
#include "platform/streams.h"

struct libdeflate_decompressor;

namespace vorlanth {

// What came out of an entry is not what its record describes: "CRC error - " and the name.
class EEntryCheckFailed : public EZipError {
 public:
  explicit EEntryCheckFailed(const ZipString& entryName);
};

// Reads `count` bytes at the source's position; one system read for a cached file stream
// whose block could not hold them anyway. Fails with the stream's "Stream read error".
void ReadEntryData(Stream& source, uint8_t* buffer, size_t count);

// How an entry may be decoded: whole in memory when its record allows it, or always in pieces
// (when the caller bounds memory, as a scratch file setting asks).
enum class DecodeMemory { Whole, Pieces };

// Copies stored entries and inflates deflated ones (bare deflate data, no zlib header).
//
// A deflated entry whose recorded sizes are plausible and at most WholeLimit() is read and
// inflated whole by libdeflate, straight into a memory target or into one buffer written with
// one call; any other is inflated by zlib in 64 KiB pieces. Both give the same content and the
// same failures: a whole inflation that fails is repeated by zlib to name the fault. The zlib
// state and the buffers are made once and reused between entries.
class EntryDecoder {
 public:
  // Entries up to this uncompressed size are inflated whole.
  static constexpr uint32_t kDefaultWholeLimit = 128u << 20;

  EntryDecoder();
  ~EntryDecoder();
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // Reads exactly record.CompressedSize bytes from `source` (positioned at the entry's data)
  // and writes the content to `target` at its position. The output may never grow past
  // record.UncompressedSize: inflation stops there. Fails with
  //   EEntryCheckFailed  the content's size or CRC-32 differs from the record, it would grow
  //                      past the recorded size, or the deflate data ends before its last block
  //   EZipError          the deflate data is corrupt, with zlib's text ("data error")
  //   EStreamError       `source` ends early or `target` cannot be written
  // Only methods 0 and 8 are taken; the caller checks the method first.
  void Decode(Stream& source, const TZipRec& record, Stream& target,
              DecodeMemory memory = DecodeMemory::Whole);
  // The same for stored data already in memory (exactly record.CompressedSize bytes).
  void Decode(std::span<const uint8_t> data, const TZipRec& record, Stream& target);

  // Whether an entry would be inflated whole: deflated, no larger than WholeLimit(), no larger
  // than its compressed size can yield (deflate expands at most 1032 to 1), and compressed
  // into no more than twice WholeLimit().
  bool InflatesWhole(const TZipRec& record) const;
  uint32_t WholeLimit() const { return FWholeLimit; }
  void SetWholeLimit(uint32_t value) { FWholeLimit = value; }

 private:
  uint32_t Copy(Stream& source, const TZipRec& record, Stream& target);
  uint32_t Inflate(Stream& source, const TZipRec& record, Stream& target);
  void InflateWhole(std::span<const uint8_t> data, const TZipRec& record, Stream& target);

  z_stream FStream{};
  std::unique_ptr<uint8_t[]> FInput;
  std::unique_ptr<uint8_t[]> FOutput;
  struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const;
  };
  std::unique_ptr<libdeflate_decompressor, FreeDecompressor> FDecompressor;
  // Reused across entries: the compressed data of an entry read whole, and its content.
  ByteBuffer FWholeInput;
  ByteBuffer FWholeOutput;
  uint32_t FWholeLimit = kDefaultWholeLimit;
};

}  // namespace vorlanth
