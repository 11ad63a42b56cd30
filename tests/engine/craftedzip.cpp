// Byte-by-byte archive builder for the reader's tests.
#include "tests/engine/craftedzip.h"

#include <zlib.h>

#include <stdexcept>

#include "tests/common/testing.h"

namespace vorlanth::testing {

namespace {

// Little-endian fields written here, apart from the engine's own header code, so that a field
// put in the wrong place by both the engine's writer and its parser still fails the tests.
void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(char(uint8_t(value >> (8 * i))));
}

}  // namespace

std::string Deflate(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&stream, uLong(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string CraftedArchive::Build() const {
  std::string out = Prefix;
  std::string central;
  for (const CraftedEntry& entry : Entries) {
    const std::string data = entry.Data          ? *entry.Data
                             : entry.Method == 8 ? Deflate(entry.Content)
                                                 : entry.Content;
    const uint32_t crc = entry.Crc.value_or(Crc32(entry.Content));
    const uint32_t compressed = entry.CompressedSize.value_or(uint32_t(data.size()));
    const uint32_t uncompressed = entry.UncompressedSize.value_or(uint32_t(entry.Content.size()));
    const uint32_t offset = entry.Offset.value_or(uint32_t(out.size()));
    const uint16_t flags = uint16_t(entry.Flags | (entry.DataDescriptor ? 8 : 0));

    // Local file header.
    Put(out, 0x04034b50, 4);
    Put(out, 20, 2);  // version needed
    Put(out, flags, 2);
    Put(out, entry.Method, 2);
    Put(out, entry.ModTime, 2);
    Put(out, entry.ModDate, 2);
    Put(out, entry.DataDescriptor ? 0 : crc, 4);
    Put(out, entry.LocalCompressedSize.value_or(entry.DataDescriptor ? 0 : compressed), 4);
    Put(out, entry.DataDescriptor ? 0 : uncompressed, 4);
    Put(out, uint32_t(entry.Name.size()), 2);
    Put(out, uint32_t(entry.LocalExtra.size()), 2);
    out += entry.Name + entry.LocalExtra + data;
    if (entry.DataDescriptor) {
      Put(out, 0x08074b50, 4);
      Put(out, crc, 4);
      Put(out, compressed, 4);
      Put(out, uncompressed, 4);
    }

    // Central directory header.
    Put(central, 0x02014b50, 4);
    Put(central, entry.VersionMadeBy, 2);
    Put(central, 20, 2);  // version needed
    Put(central, entry.CentralFlags.value_or(flags), 2);
    Put(central, entry.Method, 2);
    Put(central, entry.ModTime, 2);
    Put(central, entry.ModDate, 2);
    Put(central, crc, 4);
    Put(central, compressed, 4);
    Put(central, uncompressed, 4);
    Put(central, uint32_t(entry.Name.size()), 2);
    Put(central, uint32_t(entry.CentralExtra.size()), 2);
    Put(central, uint32_t(entry.Comment.size()), 2);
    Put(central, 0, 2);  // disk number start
    Put(central, entry.InternalAttr, 2);
    Put(central, entry.ExternalAttr, 4);
    Put(central, offset, 4);
    central += entry.Name + entry.CentralExtra + entry.Comment;
  }
  const uint16_t records = RecordedEntries.value_or(uint16_t(Entries.size()));
  const uint32_t centralOffset = uint32_t(out.size());
  out += central;
  // End of central directory record.
  Put(out, 0x06054b50, 4);
  Put(out, 0, 2);  // this disk
  Put(out, 0, 2);  // disk of the central directory
  Put(out, records, 2);
  Put(out, records, 2);
  Put(out, uint32_t(central.size()), 4);
  Put(out, centralOffset, 4);
  Put(out, uint32_t(ArchiveComment.size()), 2);
  return out + ArchiveComment;
}

std::string Zip64Block(const std::vector<uint64_t>& values, std::optional<uint32_t> disk) {
  std::string data;
  for (uint64_t value : values) {
    Put(data, uint32_t(value), 4);
    Put(data, uint32_t(value >> 32), 4);
  }
  if (disk) Put(data, *disk, 4);
  std::string block;
  Put(block, 0x0001 | uint32_t(data.size()) << 16, 4);
  return block + data;
}

std::string WithZip64EndRecord(const std::string& archive) {
  const size_t end = archive.size() - 22;  // the end record, without comment
  auto field = [&](size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | uint8_t(archive[end + at + size_t(i)]);
    return value;
  };
  const uint64_t totalRecords = field(10, 2);
  std::string zip64;
  auto append64 = [&](uint64_t value) {
    Put(zip64, uint32_t(value), 4);
    Put(zip64, uint32_t(value >> 32), 4);
  };
  Put(zip64, 0x06064b50, 4);
  append64(44);                  // size of the rest of the record
  Put(zip64, 45 | 45 << 16, 4);  // version made by, version needed
  Put(zip64, 0, 4);              // this disk
  Put(zip64, 0, 4);              // disk of the central directory
  append64(totalRecords);
  append64(totalRecords);
  append64(field(12, 4));
  append64(field(16, 4));
  Put(zip64, 0x07064b50, 4);
  Put(zip64, 0, 4);  // disk of the ZIP64 end record
  append64(end);
  Put(zip64, 1, 4);  // disks in all
  std::string allOnes = archive.substr(end, 8);
  allOnes += std::string(12, '\xFF') + archive.substr(end + 20);
  return archive.substr(0, end) + zip64 + allOnes;
}

}  // namespace vorlanth::testing
