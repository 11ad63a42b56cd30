// A forward-only stream over data that goes on from one volume of a spanned set into the next.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/streams.h"
#include "platform/text.h"
#include "support/bufferedfilestream.h"

namespace vorlanth {

// Reads bytes from an open volume and, when it is used up, from byte 0 of each following
// volume of the list, one volume open at a time. Reading never ends short: when the list ends
// or the next volume cannot be opened, Read fails with EZipError "Error opening file.", so a
// caller can ask for exactly the bytes it needs. Only reading forward is supported: Write and
// SetSize fail, and Seek only reports the position (the bytes read so far).
class TSpannedDataStream final : public Stream {
 public:
  // `volume` is volume number `volumeNumber` of `volumes`, positioned at the first byte to read.
  // The list must outlive the stream.
  TSpannedDataStream(std::unique_ptr<TReadOnlyCachedFileStream> volume,
                     const std::vector<ZipString>& volumes, size_t volumeNumber);

  // Whether `count` more bytes are there to read: what is left of the open volume and the sizes
  // of the volumes after it, opened one by one until enough is found. Fails like Read when one
  // of them cannot be opened. Lets a caller refuse a size beyond the set before it reads.
  bool CanRead(uint64_t count);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

 private:
  void OpenNextVolume();
  std::unique_ptr<TReadOnlyCachedFileStream> OpenVolume(size_t number) const;

  std::unique_ptr<TReadOnlyCachedFileStream> FVolume;
  const std::vector<ZipString>& FVolumes;
  size_t FVolumeNumber;
  int64_t FPosition = 0;
};

}  // namespace vorlanth
