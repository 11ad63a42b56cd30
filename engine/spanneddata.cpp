// Data read across the volumes of a spanned set.
#include "engine/spanneddata.h"

#include <algorithm>
#include <exception>

#include "engine/zipformat.h"
#include "platform/errors.h"

namespace vorlanth {

TSpannedDataStream::TSpannedDataStream(std::unique_ptr<TReadOnlyCachedFileStream> volume,
                                       const std::vector<ZipString>& volumes, size_t volumeNumber)
    : FVolume(std::move(volume)), FVolumes(volumes), FVolumeNumber(volumeNumber) {
  // Entry data is read in large sequential pieces; the block cache would only copy it twice.
  FVolume->SuspendReadCache();
}

// Sizes of the following volumes are added until they cover `count`. For example, with 10 bytes
// left, a count of 100 and next volumes of 60 and 50 bytes, both are opened and the result is true
// (120 ≥ 100).
bool TSpannedDataStream::CanRead(uint64_t count) {
  uint64_t available =
      FVolume ? uint64_t(std::max<int64_t>(0, FVolume->Size() - FVolume->Position())) : 0;
  for (size_t next = FVolumeNumber + 1; available < count && next < FVolumes.size(); ++next)
    available += uint64_t(OpenVolume(next)->Size());
  return available >= count;
}

// Reads go on across volume ends until `count` bytes are read, so a read never returns short:
// running past the last volume throws.
int64_t TSpannedDataStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // FVolume is null after OpenNextVolume has closed it and the next volume failed to open.
    if (!FVolume) throw EZipError("Error opening file.");
    const int64_t n = FVolume->Read(out + done, count - done);
    if (n > 0) {
      done += n;
    } else if (FVolume->Position() >= FVolume->Size()) {
      OpenNextVolume();
    } else {
      // Nothing read before the volume's end: the system refused the read.
      throw EStreamError("Stream read error");
    }
  }
  // FPosition counts the bytes read over all volumes; Seek can only report it.
  FPosition += done;
  return done;
}

void TSpannedDataStream::OpenNextVolume() {
  // Closed first: one volume open at a time.
  FVolume.reset();
  // The number is increased before the check, so it points past the end once the last volume is
  // used up.
  if (++FVolumeNumber >= FVolumes.size()) throw EZipError("Error opening file.");
  FVolume = OpenVolume(FVolumeNumber);
  FVolume->SuspendReadCache();
}

std::unique_ptr<TReadOnlyCachedFileStream> TSpannedDataStream::OpenVolume(size_t number) const {
  // Any std::exception from opening is reported as "Error opening file."
  try {
    return std::make_unique<TReadOnlyCachedFileStream>(FVolumes[number]);
  } catch (const std::exception&) {
    throw EZipError("Error opening file.");
  }
}

int64_t TSpannedDataStream::Write(const void*, int64_t) {
  throw EAssertionFailed("Cannot write to this stream");
}

int64_t TSpannedDataStream::Seek(int64_t offset, SeekOrigin origin) {
  // Only seeks that leave the position unchanged are accepted: zero from Current, or FPosition
  // from Begin.
  if (!(origin == SeekOrigin::Current && offset == 0) &&
      !(origin == SeekOrigin::Begin && offset == FPosition))
    throw EAssertionFailed("Cannot seek this stream");
  return FPosition;
}

int64_t TSpannedDataStream::Size() {
  throw EAssertionFailed("Cannot measure this stream");
}

void TSpannedDataStream::SetSize(int64_t) {
  throw EAssertionFailed("Cannot write to this stream");
}

}  // namespace vorlanth
