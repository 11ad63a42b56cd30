// Our reader's listing of an archive, entries extracted without being kept.
#include "tests/engine/readerlisting.h"

#include <libdeflate.h>

#include <cstdio>

#include "engine/zipwriter.h"
#include "platform/text.h"

namespace vorlanth::testing {

namespace {

// Takes an entry's content without keeping it: its size and CRC-32.
class CrcSink final : public Stream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    // libdeflate_crc32 continues from the CRC it is given, starting from 0. Content written in any
    // number of pieces therefore ends with the CRC of the whole.
    FCrc = libdeflate_crc32(FCrc, buffer, size_t(count));
    FSize += uint64_t(count);
    return count;
  }
  // Position and size both report the byte count taken so far.
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(FSize); }
  int64_t Size() override { return int64_t(FSize); }
  void SetSize(int64_t) override {}

  uint32_t Crc() const { return FCrc; }
  uint64_t Bytes() const { return FSize; }

 private:
  uint32_t FCrc = 0;
  uint64_t FSize = 0;
};

}  // namespace

std::string ReaderListing(const std::string& archive) {
  TZipReader reader;
  reader.ReadFromFile(Text(archive));
  std::string listing;
  for (int32_t i = 0; i < reader.Count(); ++i) {
    CrcSink content;
    reader.ExtractFileToStream(content, i);
    // "%08x" gives eight zero-padded lowercase hex digits, e.g. 0x1a2b prints as "00001a2b".
    // Sixteen bytes hold that and the terminator.
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", content.Crc());
    listing += ToUtf8(reader.FileProperties(i).FileName) + "\t" + std::to_string(content.Bytes()) +
               "\t" + crc + "\n";
  }
  return listing;
}

}  // namespace vorlanth::testing
