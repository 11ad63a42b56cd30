// Chunks deflated apart join into one deflate stream that zlib reads as a whole.
#include "engine/chunkcompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/common/testing.h"

namespace vorlanth {
namespace {

std::string Compressed(ChunkCompressor& compressor, const std::string& data, bool last) {
  ByteBuffer buffer;
  const size_t size = compressor.Compress(
      std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), last, buffer);
  return std::string(reinterpret_cast<const char*>(buffer.Data()), size);
}

// Inflates bare deflate data with zlib; fails the test unless the stream ends exactly at the
// end of the data.
std::string Inflated(const std::string& data) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  std::string out;
  char piece[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(piece, sizeof piece - z.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
  return out;
}

TEST(ChunkCompressor, ChunksJoinIntoOneStreamWhereverTheirLastBlockEnds) {
  ChunkCompressor compressor;
  // Many lengths and kinds of data, so that the chunks end at every bit position of a byte.
  for (uint32_t seed = 1; seed <= 48; ++seed) {
    const std::string first = testing::TextLines(700 + 131 * seed, seed);
    const std::string second = seed % 3 == 0 ? testing::PseudoRandomBytes(300 + seed, seed)
                                             : testing::TextLines(90000 + seed, seed + 100);
    const std::string third = testing::TextLines(seed * 7, seed + 200);
    const std::string a = Compressed(compressor, first, false);
    const std::string b = Compressed(compressor, second, false);
    const std::string c = Compressed(compressor, third, true);
    // A chunk that is not the last ends with an empty stored block.
    EXPECT_TRUE(a.ends_with(std::string("\x00\x00\xFF\xFF", 4))) << seed;
    EXPECT_EQ(Inflated(a + b + c), first + second + third) << seed;
    EXPECT_EQ(Inflated(c), third) << seed;
  }
}

TEST(ChunkCompressor, EmptyDataIsTheTwoBytesZlibWrites) {
  ChunkCompressor compressor;
  EXPECT_EQ(Compressed(compressor, "", true), std::string("\x03\x00", 2));
  EXPECT_EQ(Inflated(Compressed(compressor, "text", false) + Compressed(compressor, "", true)),
            "text");
}

}  // namespace
}  // namespace vorlanth
