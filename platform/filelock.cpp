// File versions from fstat, and edit locks as open-file-description record locks.
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace vorlanth {

std::optional<FileVersion> GetFileVersion(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return std::nullopt;
  return FileVersion{uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
                     int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

TEditLock::TEditLock(std::u16string_view path) {
  FDescriptor = ::open(ToSystemPath(path).c_str(), O_RDWR | O_CLOEXEC);
  if (FDescriptor < 0) return;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int result;
  do {
    result = ::fcntl(FDescriptor, F_OFD_SETLK, &whole);
  } while (result != 0 && errno == EINTR);
  FOutcome = result == 0                            ? Outcome::Locked
             : (errno == EAGAIN || errno == EACCES) ? Outcome::Busy
                                                    : Outcome::CannotOpen;
  // An editor that finished between our open and our lock has renamed another file to the
  // path: the one locked is then no longer the one the path leads to.
  struct stat byPath {};
  struct stat locked {};
  FLeadsHere = FOutcome == Outcome::Locked && ::stat(ToSystemPath(path).c_str(), &byPath) == 0 &&
               ::fstat(FDescriptor, &locked) == 0 && byPath.st_dev == locked.st_dev &&
               byPath.st_ino == locked.st_ino;
}

TEditLock::~TEditLock() {
  // Closing the last descriptor of the open file releases its lock.
  if (FDescriptor >= 0) ::close(FDescriptor);
}

std::optional<FileVersion> TEditLock::Version() const {
  if (!FLeadsHere) return std::nullopt;
  return GetFileVersion(FDescriptor);
}

}  // namespace vorlanth
