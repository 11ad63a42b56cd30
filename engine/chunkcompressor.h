// Deflates an entry's data in chunks with libdeflate, joined into one deflate stream.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/bytebuffer.h"

struct libdeflate_compressor;

namespace vorlanth {

// An entry's data is cut into chunks of kChunkSize bytes (the last one shorter), each deflated
// on its own, so that chunks can be compressed by different threads and a source is never
// held in memory whole. The chunk size alone decides the output: the same data gives the same
// bytes however many threads compress it.
//
// A chunk that is not its entry's last is made to continue the stream: the final-block mark
// of its last deflate block is cleared (found by inflating the chunk with zlib, which reports
// block boundaries) and an empty stored block brings the stream to a byte boundary, where the
// next chunk's data begins. Each chunk starts without the previous chunk's 32 KiB of history,
// which costs a few hundred bytes per chunk.
class ChunkCompressor {
 public:
  static constexpr size_t kChunkSize = 4u << 20;
  // libdeflate's level 6, zlib's default level.
  static constexpr int kLevel = 6;

  ChunkCompressor();
  ~ChunkCompressor();
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;

  // Deflates `input` into `output` and returns the number of bytes written there. `last`:
  // the chunk ends its entry's data.
  size_t Compress(std::span<const uint8_t> input, bool last, ByteBuffer& output);

 private:
  // Clears the final-block mark of the deflate data in `data` and appends an empty stored
  // block; returns the new size (at most 5 bytes more).
  size_t Continue(uint8_t* data, size_t size);

  struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const;
  };
  std::unique_ptr<libdeflate_compressor, FreeCompressor> FCompressor;
  z_stream FInflate{};
  std::unique_ptr<uint8_t[]> FDiscard;
};

}  // namespace vorlanth
