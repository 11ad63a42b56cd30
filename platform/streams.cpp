// Stream base operations, the memory stream and the POSIX file stream.
#include "platform/streams.h"

#include "platform/streamread.h"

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

int64_t Stream::Size() {
  // The size is found by seeking to the end; the saved position is then restored, so the caller's
  // position does not move.
  int64_t position = Position();
  int64_t size = Seek(0, SeekOrigin::End);
  SetPosition(position);
  return size;
}

int64_t ReadFull(Stream& stream, void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const int64_t n = stream.Read(static_cast<uint8_t*>(buffer) + done, count - done);
    // A Read of 0 or less ends the loop, so a result short of count means the data ended first.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

void Stream::ReadBuffer(void* buffer, int64_t count) {
  // A count of zero or less reads nothing and never fails.
  if (count > 0 && ReadFull(*this, buffer, count) != count) throw EStreamError("Stream read error");
}

void Stream::WriteBuffer(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const int64_t n = Write(static_cast<const uint8_t*>(buffer) + done, count - done);
    // A Write that makes no progress would loop forever, so it fails at once.
    if (n <= 0) throw EStreamError("Stream write error");
    done += n;
  }
}

void Stream::CopyFrom(Stream& source, int64_t count, int64_t pieceSize) {
  // The piece is count bounded by pieceSize, and at least one byte even for a count of zero. A
  // count of 100000 with the default gives pieces of 65536 and then 34464.
  std::vector<uint8_t> piece(size_t(std::clamp<int64_t>(count, 1, pieceSize)));
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, int64_t(piece.size()));
    source.ReadBuffer(piece.data(), n);
    WriteBuffer(piece.data(), n);
    count -= n;
  }
}

int64_t MemoryStream::Read(void* buffer, int64_t count) {
  // At or past the end, for example after a seek there, nothing is available and Read returns 0
  // without error.
  int64_t available = std::max<int64_t>(0, Size() - FPosition);
  int64_t n = std::clamp<int64_t>(count, 0, available);
  if (n > 0) std::memcpy(buffer, FBytes.data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t MemoryStream::Write(const void* buffer, int64_t count) {
  // A negative position, left by seeking before the start, writes nothing; WriteBuffer turns that
  // 0 into its error.
  if (count <= 0 || FPosition < 0) return 0;
  int64_t end = FPosition + count;
  // Writing past the end grows the vector, and resize zero-fills the gap. Writing 2 bytes at
  // position 10 of a 4-byte stream gives size 12, with bytes 4 to 9 zero.
  if (end > Size()) FBytes.resize(size_t(end));
  std::memcpy(FBytes.data() + FPosition, buffer, size_t(count));
  FPosition = end;
  return count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Begin:
      FPosition = offset;
      break;
    case SeekOrigin::Current:
      FPosition += offset;
      break;
    case SeekOrigin::End:
      FPosition = Size() + offset;
      break;
  }
  return FPosition;
}

void MemoryStream::SetSize(int64_t size) {
  // A negative size empties the stream, and a position past the new end is pulled back to it.
  FBytes.resize(size_t(std::max<int64_t>(0, size)));
  FPosition = std::min(FPosition, Size());
}

void MemoryStream::Clear() {
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<uint8_t>().swap(FBytes);
  FPosition = 0;
}

FileStream::FileStream(std::u16string_view path, FileMode mode, ShareMode share) : FFileName(path) {
  const std::string systemPath = ToSystemPath(path);
  // O_CLOEXEC keeps the descriptor from passing to programs this process executes.
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::Create:
      flags |= O_RDWR | O_CREAT;
      break;
    case FileMode::OpenRead:
      flags |= O_RDONLY;
      break;
    case FileMode::OpenReadWrite:
      flags |= O_RDWR;
      break;
    case FileMode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  const char* what = mode == FileMode::Create ? "Cannot create file" : "Cannot open file";
  // Non-blocking, so that a FIFO with no writer cannot hold the open; only regular files are
  // kept, and their reads and writes never block anyway.
  FDescriptor = ::open(systemPath.c_str(), flags | O_NONBLOCK, 0666);
  if (FDescriptor < 0) Fail(what);

  struct stat info {};
  // The fstat error is saved before close, which may change errno.
  const int statError = ::fstat(FDescriptor, &info) == 0 ? 0 : errno;
  if (statError != 0 || !S_ISREG(info.st_mode)) {
    ::close(FDescriptor);
    FDescriptor = -1;
    // A directory is reported with the system's EISDIR text, while FIFOs, devices and sockets get
    // "Not a regular file.".
    if (statError == 0 && !S_ISDIR(info.st_mode)) {
      throw EStreamError(std::string(what) + " \"" + ToUtf8(FFileName) + "\". Not a regular file.");
    }
    errno = statError != 0 ? statError : EISDIR;
    Fail(what);
  }
  ::fcntl(FDescriptor, F_SETFL, ::fcntl(FDescriptor, F_GETFL) & ~O_NONBLOCK);
  // Lock before truncating, so that a refused open leaves another opener's file intact. Every
  // opener takes a lock, so that each side sees the other: "not shared" an exclusive one, the
  // sharing modes a shared one. An empty file is not truncated: on ext4 that would make its
  // close force the data to disk.
  const int lock = share == ShareMode::Exclusive ? LOCK_EX : LOCK_SH;
  struct stat locked {};
  // The lock is non-blocking, so a conflicting opener fails at once instead of waiting. Only
  // Create truncates, and a failed fstat counts as content to remove.
  if (::flock(FDescriptor, lock | LOCK_NB) != 0 ||
      (mode == FileMode::Create && (::fstat(FDescriptor, &locked) != 0 || locked.st_size > 0) &&
       ::ftruncate(FDescriptor, 0) != 0)) {
    // errno is kept across close so that Fail reports the lock or truncate error, not one from
    // close.
    int error = errno;
    ::close(FDescriptor);
    FDescriptor = -1;
    errno = error;
    Fail(what);
  }
}

FileStream::~FileStream() {
  // -1 marks a stream that holds no descriptor.
  if (FDescriptor >= 0) ::close(FDescriptor);
}

void FileStream::Fail(const char* what) const {
  throw EStreamError(std::string(what) + " \"" + ToUtf8(FFileName) + "\". " +
                     SystemErrorText(errno));
}

int64_t FileStream::Read(void* buffer, int64_t count) {
  int64_t total = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (total < count) {
    ssize_t n = ::read(FDescriptor, bytes + total, size_t(count - total));
    // An interrupted call is retried, and the loop keeps asking until count bytes have come or the
    // file ends, so only the end gives a short count.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Cannot read file");
    if (n == 0) break;
    total += n;
  }
  return total;
}

int64_t FileStream::Write(const void* buffer, int64_t count) {
  int64_t total = 0;
  auto* bytes = static_cast<const uint8_t*>(buffer);
  while (total < count) {
    // A short write continues from where it stopped; a failure throws instead of returning a
    // partial count.
    ssize_t n = ::write(FDescriptor, bytes + total, size_t(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Cannot write file");
    total += n;
  }
  return total;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin     ? SEEK_SET
               : origin == SeekOrigin::Current ? SEEK_CUR
                                               : SEEK_END;
  // lseek reports failure as -1, so a seek before the start (EINVAL) throws instead of moving.
  off_t position = ::lseek(FDescriptor, off_t(offset), whence);
  if (position < 0) Fail("Cannot seek in file");
  return position;
}

int64_t FileStream::Size() {
  struct stat info {};
  // The size comes from fstat, without seeking.
  if (::fstat(FDescriptor, &info) != 0) Fail("Cannot query the size of file");
  return info.st_size;
}

void FileStream::SetSize(int64_t size) {
  if (::ftruncate(FDescriptor, off_t(size)) != 0) Fail("Cannot set the size of file");
  // ftruncate does not move the offset, so a position beyond the new end is pulled back to it;
  // growing the file fills it with zeros.
  if (Position() > size) SetPosition(size);
}

void WriteTextToStream(Stream& stream, std::u16string_view text) {
  std::string bytes = ToUtf8(text);
  // WriteBuffer throws when the stream stops taking bytes, so the text is written whole or not at
  // all.
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

}  // namespace vorlanth
