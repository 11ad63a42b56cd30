// Where a build writes its bytes: a file (buffered) or the writer's memory stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/streams.h"

namespace vorlanth {

// Appends bytes to the archive being built and counts them, up to a limit that a spanned set
// sets: a position that would pass it fails with EZipError.
class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;

  // The largest position that may be reached; kMaxSize keeps every offset within 32 bits.
  void SetLimit(uint64_t limit) { FLimit = limit; }

  void Write(const void* bytes, size_t count);
  // Copies `count` bytes from `source`'s position.
  void CopyFrom(Stream& source, uint64_t count);
  uint64_t Position() const { return FPosition; }
  // Makes room for `count` more bytes (a hint).
  virtual void Reserve(uint64_t count) = 0;
  // Writes out anything still buffered.
  virtual void Flush() = 0;

 protected:
  virtual void Append(const uint8_t* bytes, size_t count) = 0;

 private:
  uint64_t FPosition = 0;
  uint64_t FLimit = UINT64_MAX;
};

class FileArchiveOutput final : public ArchiveOutput {
 public:
  explicit FileArchiveOutput(FileStream& file);
  void Reserve(uint64_t) override {}
  void Flush() override;

 private:
  void Append(const uint8_t* bytes, size_t count) override;

  FileStream& FFile;
  std::vector<uint8_t> FBuffer;
};

class MemoryArchiveOutput final : public ArchiveOutput {
 public:
  explicit MemoryArchiveOutput(MemoryStream& stream) : FStream(stream) {}
  void Reserve(uint64_t count) override;
  void Flush() override {}

 private:
  void Append(const uint8_t* bytes, size_t count) override;

  MemoryStream& FStream;
};

}  // namespace vorlanth
