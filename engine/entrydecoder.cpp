// Entry content out of stored or raw deflate data, with size and CRC-32 checks.
#include "engine/entrydecoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "support/bufferedfilestream.h"

namespace vorlanth {

namespace {

// Large pieces keep system calls and cache-stream copies rare against the work of inflating.
constexpr uint32_t kPieceSize = 65536;
// Deflate yields at most 258 bytes per two bits of input (a length code and a distance code
// of one bit each), so no deflate data inflates to more than 1032 times its size.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Whole buffers above this size are given back after the entry instead of kept for the next.
constexpr size_t kKeptBuffer = 4u << 20;

// A memory stream positioned at its end, which the content can be inflated into directly.
MemoryStream* AppendableMemory(Stream& target) {
  auto* memory = dynamic_cast<MemoryStream*>(&target);
  return memory != nullptr && memory->Position() == memory->Size() ? memory : nullptr;
}

}  // namespace

void ReadEntryData(Stream& source, uint8_t* buffer, size_t count) {
  auto* cached = dynamic_cast<IDisableStreamReadCache*>(&source);
  if (cached == nullptr || count <= size_t(TBaseCachedFileStream::kDefaultCacheSize)) {
    source.ReadBuffer(buffer, int64_t(count));
    return;
  }
  cached->SuspendReadCache();
  try {
    source.ReadBuffer(buffer, int64_t(count));
  } catch (...) {
    cached->ResumeReadCache();
    throw;
  }
  cached->ResumeReadCache();
}

EEntryCheckFailed::EEntryCheckFailed(const ZipString& entryName)
    : EZipError(u"CRC error - " + entryName) {}

void EntryDecoder::FreeDecompressor::operator()(libdeflate_decompressor* decompressor) const {
  libdeflate_free_decompressor(decompressor);
}

EntryDecoder::EntryDecoder()
    : FInput(std::make_unique_for_overwrite<uint8_t[]>(kPieceSize)),
      FOutput(std::make_unique_for_overwrite<uint8_t[]>(kPieceSize)),
      FDecompressor(libdeflate_alloc_decompressor()) {
  if (!FDecompressor) throw std::bad_alloc();
  // Negative window bits: bare deflate data, as entries store it.
  if (inflateInit2(&FStream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

EntryDecoder::~EntryDecoder() {
  inflateEnd(&FStream);
}

bool EntryDecoder::InflatesWhole(const TZipRec& record) const {
  // Deflate data is never much larger than its content, so a compressed size far beyond the
  // limit is no reason to hold it whole either.
  return record.CompressionMethod == kMethodDeflated && record.CompressedSize > 0 &&
         record.UncompressedSize <= FWholeLimit &&
         record.CompressedSize <= 2 * uint64_t(FWholeLimit) &&
         record.UncompressedSize <= record.CompressedSize * kMaxDeflateRatio;
}

void EntryDecoder::Decode(Stream& source, const TZipRec& record, Stream& target,
                          DecodeMemory memory) {
  if (memory == DecodeMemory::Whole && InflatesWhole(record)) {
    const size_t compressed = size_t(record.CompressedSize);
    uint8_t* data = FWholeInput.Reserve(compressed);
    ReadEntryData(source, data, compressed);
    InflateWhole({data, compressed}, record, target);
    FWholeInput.Trim(kKeptBuffer);
    return;
  }
  uint32_t crc = record.CompressionMethod == kMethodStored ? Copy(source, record, target)
                                                           : Inflate(source, record, target);
  if (crc != record.CRC) throw EEntryCheckFailed(record.FileName);
}

void EntryDecoder::Decode(std::span<const uint8_t> data, const TZipRec& record, Stream& target) {
  if (InflatesWhole(record)) {
    InflateWhole(data, record, target);
    return;
  }
  if (record.CompressionMethod == kMethodStored) {
    if (record.CompressedSize != record.UncompressedSize ||
        libdeflate_crc32(0, data.data(), data.size()) != record.CRC)
      throw EEntryCheckFailed(record.FileName);
    target.WriteBuffer(data.data(), int64_t(data.size()));
    return;
  }
  MemoryStream source(std::vector<uint8_t>(data.begin(), data.end()));
  Decode(source, record, target, DecodeMemory::Pieces);
}

void EntryDecoder::InflateWhole(std::span<const uint8_t> data, const TZipRec& record,
                                Stream& target) {
  const size_t expected = size_t(record.UncompressedSize);
  MemoryStream* memory = AppendableMemory(target);
  const int64_t start = memory ? memory->Position() : 0;
  uint8_t* out;
  if (memory) {
    memory->Bytes().resize(size_t(start) + expected);
    out = memory->Bytes().data() + start;
  } else {
    out = FWholeOutput.Reserve(std::max<size_t>(expected, 1));
  }
  size_t produced = 0;
  // The buffer holds exactly the recorded size: content that would grow past it fails with
  // insufficient space, as the bound on inflation requires.
  const libdeflate_result result = libdeflate_deflate_decompress(
      FDecompressor.get(), data.data(), data.size(), out, expected, &produced);
  const bool intact = result == LIBDEFLATE_SUCCESS && produced == expected &&
                      libdeflate_crc32(0, out, produced) == record.CRC;
  if (!intact && memory) memory->Bytes().resize(size_t(start));
  if (result == LIBDEFLATE_SUCCESS || result == LIBDEFLATE_INSUFFICIENT_SPACE) {
    if (!intact) throw EEntryCheckFailed(record.FileName);
  } else {
    // libdeflate tells only that the data is bad; zlib names the fault (corrupt, or cut short)
    // and fails with the message the streaming decoder gives.
    MemoryStream source(std::vector<uint8_t>(data.begin(), data.end()));
    Decode(source, record, target, DecodeMemory::Pieces);
    return;
  }
  if (memory) {
    memory->SetPosition(start + int64_t(expected));
  } else {
    target.WriteBuffer(out, int64_t(expected));
    FWholeOutput.Trim(kKeptBuffer);
  }
}

uint32_t EntryDecoder::Copy(Stream& source, const TZipRec& record, Stream& target) {
  if (record.CompressedSize != record.UncompressedSize) throw EEntryCheckFailed(record.FileName);
  uint32_t crc = 0;
  for (uint64_t left = record.CompressedSize; left > 0;) {
    const uint32_t n = uint32_t(std::min<uint64_t>(left, kPieceSize));
    source.ReadBuffer(FInput.get(), n);
    crc = libdeflate_crc32(crc, FInput.get(), n);
    target.WriteBuffer(FInput.get(), n);
    left -= n;
  }
  return crc;
}

uint32_t EntryDecoder::Inflate(Stream& source, const TZipRec& record, Stream& target) {
  // No data at all is taken as empty content rather than as a deflate stream cut short.
  if (record.CompressedSize == 0) {
    if (record.UncompressedSize != 0) throw EEntryCheckFailed(record.FileName);
    return 0;
  }
  if (inflateReset(&FStream) != Z_OK) throw std::bad_alloc();
  FStream.avail_in = 0;
  uint64_t inputLeft = record.CompressedSize;
  uint64_t produced = 0;
  uint32_t crc = 0;
  for (;;) {
    if (FStream.avail_in == 0 && inputLeft > 0) {
      const uint32_t n = uint32_t(std::min<uint64_t>(inputLeft, kPieceSize));
      source.ReadBuffer(FInput.get(), n);
      inputLeft -= n;
      FStream.next_in = FInput.get();
      FStream.avail_in = n;
    }
    // Room for one byte past the recorded size: enough to see an overlong entry, no more.
    uint64_t room = record.UncompressedSize - produced + 1;
    FStream.next_out = FOutput.get();
    FStream.avail_out = uInt(std::min<uint64_t>(kPieceSize, room));
    int result = inflate(&FStream, Z_NO_FLUSH);
    size_t n = size_t(FStream.next_out - FOutput.get());
    if (n > 0) {
      produced += n;
      if (produced > record.UncompressedSize) throw EEntryCheckFailed(record.FileName);
      crc = libdeflate_crc32(crc, FOutput.get(), n);
      target.WriteBuffer(FOutput.get(), int64_t(n));
    }
    if (result == Z_STREAM_END) break;
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result == Z_BUF_ERROR) {
      // No progress is possible only when the data is used up before the last block.
      if (FStream.avail_in == 0 && inputLeft == 0) throw EEntryCheckFailed(record.FileName);
    } else if (result != Z_OK) {
      throw EZipError(zError(result));
    }
  }
  if (produced != record.UncompressedSize) throw EEntryCheckFailed(record.FileName);
  return crc;
}

}  // namespace vorlanth
