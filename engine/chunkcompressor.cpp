// Chunked libdeflate compression and the joining of chunks into one deflate stream.
#include "engine/chunkcompressor.h"

#include <libdeflate.h>

#include <new>

#include "engine/zipformat.h"

namespace vorlanth {

namespace {

constexpr size_t kDiscardSize = 65536;
// An empty stored block after the last block's end: a byte for its three header bits and the
// padding when fewer than three bits are left in the last byte, then LEN 0 and NLEN 0xFFFF.
constexpr size_t kJoinBytes = 5;

[[noreturn]] void CompressorFailed() {
  throw EZipError("Deflate compressor failed.");
}

}  // namespace

void ChunkCompressor::FreeCompressor::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

ChunkCompressor::ChunkCompressor()
    : FCompressor(libdeflate_alloc_compressor(kLevel)),
      FDiscard(std::make_unique_for_overwrite<uint8_t[]>(kDiscardSize)) {
  if (!FCompressor) throw std::bad_alloc();
  if (inflateInit2(&FInflate, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

ChunkCompressor::~ChunkCompressor() {
  inflateEnd(&FInflate);
}

size_t ChunkCompressor::Compress(std::span<const uint8_t> input, bool last, ByteBuffer& output) {
  if (input.empty() && last) {
    // Empty data is the final, fixed-code block holding only its end: the two bytes 03 00
    // that zlib writes too (libdeflate would write an empty stored block of five bytes).
    uint8_t* out = output.Reserve(2);
    out[0] = 0x03;
    out[1] = 0x00;
    return 2;
  }
  const size_t bound = libdeflate_deflate_compress_bound(FCompressor.get(), input.size());
  uint8_t* out = output.Reserve(bound + kJoinBytes);
  const size_t size =
      libdeflate_deflate_compress(FCompressor.get(), input.data(), input.size(), out, bound);
  if (size == 0) CompressorFailed();
  return last ? size : Continue(out, size);
}

size_t ChunkCompressor::Continue(uint8_t* data, size_t size) {
  // Walk the blocks with zlib, which stops at each block boundary when asked to (Z_BLOCK) and
  // tells whether the block it has just begun is the final one. Each block's final mark is the
  // first bit of its header; it is cleared in place before zlib reads that header.
  if (inflateReset(&FInflate) != Z_OK) CompressorFailed();
  FInflate.next_in = data;
  FInflate.avail_in = uInt(size);
  bool final = (data[0] & 1) != 0;
  data[0] &= 0xFE;
  for (;;) {
    FInflate.next_out = FDiscard.get();
    FInflate.avail_out = uInt(kDiscardSize);
    const int result = inflate(&FInflate, Z_BLOCK);
    if (result != Z_OK) CompressorFailed();
    if ((FInflate.data_type & 128) == 0) continue;  // only the output was full
    const int unusedBits = FInflate.data_type & 7;
    if (final) {
      if (FInflate.avail_in != 0) CompressorFailed();
      // The bits after the end-of-block code are the padding of the last byte: zero, so that
      // an empty stored block's header can take them.
      size_t end = size;
      if (unusedBits > 0) data[end - 1] &= uint8_t((1u << (8 - unusedBits)) - 1);
      if (unusedBits < 3) data[end++] = 0;
      data[end++] = 0x00;
      data[end++] = 0x00;
      data[end++] = 0xFF;
      data[end++] = 0xFF;
      return end;
    }
    // The next block's header begins right after the bits used so far.
    uint8_t* header = unusedBits > 0 ? FInflate.next_in - 1 : FInflate.next_in;
    const int bit = unusedBits > 0 ? 8 - unusedBits : 0;
    if (unusedBits == 0 && FInflate.avail_in == 0) CompressorFailed();
    final = ((*header >> bit) & 1) != 0;
    *header &= uint8_t(~(1u << bit));
  }
}

}  // namespace vorlanth
