// Raw deflate on zlib, one stream per writer.
#include "engine/deflater.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "engine/zipformat.h"

namespace vorlanth {

namespace {
// Each deflate call writes at most this many bytes to the target.
constexpr size_t kOutputPiece = 65536;
constexpr size_t kReadPiece = 65536;
constexpr size_t kTextTestBytes = 200;

// The same text test as IsTextData: LF and CR pass, other control bytes and bytes above 127 fail.
bool IsTextByte(uint8_t b) {
  return !((b < 32 && b != 10 && b != 13) || b > 127);
}
}  // namespace

Deflater::Deflater() : FBuffer(kOutputPiece) {
  // Negative window bits give bare deflate data; Z_MEM_ERROR becomes std::bad_alloc.
  int result =
      deflateInit2(&FStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  if (result != Z_OK) throw EZipError("Cannot start the deflate compressor.");
}

Deflater::~Deflater() {
  deflateEnd(&FStream);
}

void Deflater::Begin(Stream& target) {
  // A reset keeps the state allocated in the constructor.
  deflateReset(&FStream);
  FTarget = &target;
}

void Deflater::Write(const uint8_t* data, size_t size) {
  FStream.next_in = const_cast<Bytef*>(data);
  FStream.avail_in = uInt(size);
  Run(Z_NO_FLUSH);
}

void Deflater::Finish() {
  FStream.next_in = nullptr;
  FStream.avail_in = 0;
  Run(Z_FINISH);
  FTarget = nullptr;
}

// Without Z_FINISH, output space left over means all input is consumed. With Z_FINISH the loop
// goes on until Z_STREAM_END, so each buffer filled is written to the target before the next
// deflate call.
void Deflater::Run(int flush) {
  for (;;) {
    FStream.next_out = FBuffer.data();
    FStream.avail_out = uInt(FBuffer.size());
    int result = deflate(&FStream, flush);
    if (result == Z_STREAM_ERROR) throw EZipError("Deflate compressor failed.");
    FTarget->WriteBuffer(FBuffer.data(), int64_t(FBuffer.size() - FStream.avail_out));
    if (flush == Z_FINISH ? result == Z_STREAM_END : FStream.avail_out != 0) return;
  }
}

DeflatedSource DeflateSource(Deflater& deflater, Stream& data, Stream& target) {
  DeflatedSource result;
  std::vector<uint8_t> piece(kReadPiece);
  deflater.Begin(target);
  while (int64_t n = data.Read(piece.data(), int64_t(piece.size()))) {
    // The text test spans reads: a first read of 150 bytes tests all 150, and the next read tests
    // only its first 50.
    if (result.Size < kTextTestBytes) {
      const size_t probe = std::min<size_t>(size_t(n), kTextTestBytes - size_t(result.Size));
      result.IsText =
          result.IsText && std::all_of(piece.begin(), piece.begin() + ptrdiff_t(probe), IsTextByte);
    }
    result.Size += uint64_t(n);
    result.Crc = libdeflate_crc32(result.Crc, piece.data(), size_t(n));
    deflater.Write(piece.data(), size_t(n));
  }
  deflater.Finish();
  return result;
}

}  // namespace vorlanth
