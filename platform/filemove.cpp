// Moving files and folders without replacing what is already there, across file systems too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace vorlanth {

namespace {

// Closes a descriptor when it goes, keeping errno as the failure that matters left it.
class TDescriptor {
 public:
  explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
  ~TDescriptor() {
    const int error = errno;
    if (FDescriptor >= 0) ::close(FDescriptor);
    errno = error;
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;

  int Get() const { return FDescriptor; }

 private:
  int FDescriptor;
};

bool CopyContent(int source, int target) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t read = ::read(source, buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0) return true;
    for (ssize_t written = 0; written < read;) {
      const ssize_t n = ::write(target, buffer.data() + written, size_t(read - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      written += n;
    }
  }
}

// A regular file copied to a new name (created exclusively), then the original removed.
bool CopyThenRemove(const std::string& from, const std::string& to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EXDEV;
    return false;
  }
  TDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.Get() < 0) return false;
  bool copied = false;
  {
    TDescriptor target(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (target.Get() < 0) return false;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    copied = CopyContent(source.Get(), target.Get()) && ::fsync(target.Get()) == 0 &&
             ::futimens(target.Get(), times) == 0;
  }
  if (copied && ::unlink(from.c_str()) == 0) return true;
  const int error = errno;
  ::unlink(to.c_str());
  errno = error;
  return false;
}

}  // namespace

bool MoveFile(std::u16string_view from, std::u16string_view to) {
  const std::string source = ToSystemPath(from);
  const std::string target = ToSystemPath(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL) {
    // A file system that cannot refuse to replace: look first.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
      errno = EEXIST;
      return false;
    }
    if (::rename(source.c_str(), target.c_str()) == 0) return true;
  }
  return errno == EXDEV && CopyThenRemove(source, target);
}

std::optional<int64_t> GetFileSize(std::u16string_view path) {
  struct stat info {};
  if (path.empty() || ::stat(ToSystemPath(path).c_str(), &info) != 0) return std::nullopt;
  return int64_t(info.st_size);
}

}  // namespace vorlanth
