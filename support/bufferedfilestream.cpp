// Cached read-only file streams: block loads with pread, a view window, read sharing by flock.
#include "support/bufferedfilestream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace vorlanth {

TBaseCachedFileStream::TBaseCachedFileStream(std::u16string_view fileName, int32_t cacheSize,
                                             int handle)
    : FCacheSize(cacheSize > 0 ? cacheSize : kDefaultCacheSize), FFileName(fileName) {
  // The block is left uninitialised. Only bytes between FCacheStart and FCacheEnd are ever copied
  // out of it.
  FCache = std::make_unique_for_overwrite<uint8_t[]>(size_t(FCacheSize));
  // A handle given by the caller is kept with FOwnsHandle false, so the destructor leaves it open.
  if (handle != kNoHandle) FHandle = handle;
}

TBaseCachedFileStream::~TBaseCachedFileStream() {
  if (FOwnsHandle && FHandle != kNoHandle) ::close(FHandle);
}

int64_t TBaseCachedFileStream::Read(void*, int64_t) {
  throw EAssertionFailed("Cannot read from this stream");
}

int64_t TBaseCachedFileStream::Write(const void*, int64_t) {
  throw EAssertionFailed("Cannot write to this stream");
}

int64_t TBaseCachedFileStream::Seek(int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Begin:
      FPosition = offset;
      break;
    case SeekOrigin::Current:
      FPosition += offset;
      break;
    case SeekOrigin::End:
      // QueryFileSize is virtual, so for the read-only stream End counts from the end of the view,
      // not of the file.
      FPosition = QueryFileSize() + offset;
      break;
  }
  // The position is not range-checked. A negative or past-end position stays until a Read meets
  // it.
  return FPosition;
}

void TBaseCachedFileStream::SetSize(int64_t size) {
  // The position moves before the checks, so it stays at size even when an error is raised.
  FPosition = size;
  if (size < 0) RaiseSystemError("SetFilePointerEx failed for %s.", EINVAL);
  if (::ftruncate(FHandle, off_t(size)) != 0) RaiseSystemError("SetEndOfFile for %s.", errno);
  // Emptying the cache keeps bytes from before the size change from being served.
  FCacheStart = FCacheEnd = 0;
}

int64_t TBaseCachedFileStream::QueryFileSize() {
  struct stat info {};
  if (::fstat(FHandle, &info) != 0) RaiseSystemError("GetFileSizeEx failed for %s.", errno);
  return info.st_size;
}

void TBaseCachedFileStream::RaiseSystemError(const char* pattern, int errorNumber) const {
  std::string message = pattern;
  size_t slot = message.find("%s");
  // Only the first "%s" is replaced, by the file name in UTF-8.
  if (slot != std::string::npos) message.replace(slot, 2, ToUtf8(FFileName));
  throw EStreamError(message + "  " + SystemErrorText(errorNumber));
}

TReadOnlyCachedFileStream::TReadOnlyCachedFileStream(std::u16string_view fileName,
                                                     int32_t cacheSize, int handle)
    : TBaseCachedFileStream(fileName, cacheSize, handle) {
  if (FHandle == kNoHandle) {
    FHandle = OpenFileHandle();
    FOwnsHandle = true;
  }
  // The base QueryFileSize is named explicitly because the override returns FViewLength, which is
  // still 0 here. The whole file becomes the view.
  SetViewWindow(0, TBaseCachedFileStream::QueryFileSize());
}

int TReadOnlyCachedFileStream::OpenFileHandle() {
  // Non-blocking, so that a FIFO with no writer cannot hold the open; only regular files are
  // read.
  int fd = ::open(ToSystemPath(FFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseSystemError("Cannot open %s.", errno);
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  } else if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Read sharing: refused while one of our writers holds the file exclusively.
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    RaiseSystemError("Cannot open %s.", error);
  }
  return fd;
}

void TReadOnlyCachedFileStream::SetViewWindow(int64_t viewStart, int64_t viewLength) {
  // The view is checked against the real file size, not the current view length, so a window can
  // be moved anywhere in the file.
  int64_t fileSize = TBaseCachedFileStream::QueryFileSize();
  // The test is written as viewLength > fileSize - viewStart so no sum can overflow. viewStart is
  // already known to be at most fileSize at that point.
  if (viewStart < 0 || viewLength < 0 || viewStart > fileSize || viewLength > fileSize - viewStart)
    throw EAssertionFailed("Invalid view window");
  FViewStart = viewStart;
  FViewLength = viewLength;
  FPosition = 0;
  FCacheStart = FCacheEnd = 0;
}

int64_t TReadOnlyCachedFileStream::RawRead(int64_t offset, uint8_t* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    ssize_t n = ::pread(FHandle, buffer + total, size_t(count - total), off_t(offset + total));
    // A read interrupted by a signal is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    // On failure, bytes already read in earlier passes are not reported. The caller gets -1 with
    // errno.
    if (n < 0) return -1;
    // Zero means end of file, and the short total is returned.
    if (n == 0) break;
    total += n;
  }
  return total;
}

bool TReadOnlyCachedFileStream::LoadBlock() {
  int64_t start = FPosition;
  // With aligned blocks of 16384 bytes, position 20000 loads from 16384. Without alignment the
  // block starts at the position itself.
  if (FUseAlignedCache) start -= start % FCacheSize;
  FCacheStart = FCacheEnd = 0;
  // The load is cut at the view's end. Read calls this only with FPosition below FViewLength, and
  // aligning only lowers start, so the length is positive.
  int64_t n =
      RawRead(FViewStart + start, FCache.get(), std::min<int64_t>(FCacheSize, FViewLength - start));
  // The cache was emptied above, so a failed load leaves no stale block behind.
  if (n < 0) {
    FLastError = uint32_t(errno);
    return false;
  }
  FCacheStart = start;
  FCacheEnd = start + n;
  // Only a file that shrank under the stream can leave the position outside the block.
  FLastError = FPosition < FCacheEnd ? 0 : kEndOfFileError;
  return FLastError == 0;
}

int64_t TReadOnlyCachedFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // This check comes before the view clamp; a negative position would otherwise read before the
  // view's start.
  if (FPosition < 0) {
    FCacheStart = FCacheEnd = 0;
    RaiseSystemError("SetFilePointerEx failed for %s.", EINVAL);
  }
  // Nothing beyond the view is served, so a window never exposes the rest of the file.
  count = std::min(count, FViewLength - FPosition);
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);

  // While suspended, FCacheStart and FCacheEnd are left untouched and the bytes go straight from
  // the file to the caller.
  if (FDisableStreamReadCacheRefCount > 0) {
    int64_t n = RawRead(FViewStart + FPosition, out, count);
    // A failed read returns 0 and keeps errno in FLastError. The position moves only by what was
    // actually read.
    FLastError = n < 0 ? uint32_t(errno) : 0;
    n = std::max<int64_t>(n, 0);
    FPosition += n;
    return n;
  }

  int64_t done = 0;
  while (done < count) {
    // A block is loaded only when the position is outside the cached range. A failed or empty load
    // ends the read with what was copied so far.
    if ((FPosition < FCacheStart || FPosition >= FCacheEnd) && !LoadBlock()) break;
    // Each pass copies what the block holds past the position. Example: reading 100 bytes at 16300
    // with aligned 16384-byte blocks copies 84 bytes, then loads the next block for the last 16.
    int64_t n = std::min(count - done, FCacheEnd - FPosition);
    std::memcpy(out + done, FCache.get() + (FPosition - FCacheStart), size_t(n));
    FPosition += n;
    done += n;
  }
  return done;
}

}  // namespace vorlanth
