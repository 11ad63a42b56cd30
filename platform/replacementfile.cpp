// Replacement files: created beside the target, made durable, renamed over it.
#include "platform/replacementfile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace vorlanth {

namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr int kMaxNameAttempts = 100;

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw EStreamError(std::string(what) + " \"" + path + "\". " + SystemErrorText(error));
}

// The folder part of a system path, with its final "/"; empty for a bare name.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows `path` through symbolic links to the file they name (which need not exist yet).
std::string ResolveLinks(const std::string& target) {
  std::string path = target;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (links == kMaxLinks) Fail("Cannot create file", target, ELOOP);
    std::string text(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0 || size_t(n) == text.size())
      Fail("Cannot create file", target, n < 0 ? errno : ELOOP);
    text.resize(size_t(n));
    path = text.starts_with('/') ? text : FolderOf(path) + text;
  }
}

// A name in the target's folder: the target's own name with a random part and ".tmp", or the
// random part alone where that would be longer than a name may be.
std::string CandidateName(const std::string& target) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string random = ".";
  uint64_t token = generator();
  for (int i = 0; i < 8; ++i, token >>= 4)
    random += "0123456789abcdef"[token & 15];
  random += ".tmp";
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  return folder + (name.size() + random.size() <= NAME_MAX ? name : std::string()) + random;
}

void SyncFolder(const std::string& folder) {
  int descriptor =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  // The rename has taken effect already; a file system that cannot sync folders still has it.
  (void)::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

TReplacementFile::TReplacementFile(std::u16string_view target, NewTarget newTarget) {
  if (newTarget == NewTarget::InPlace) {
    // O_EXCL with O_NOFOLLOW fails on any name that is taken, a link included; such a name
    // gets the replacement beside it.
    const std::string path = ToSystemPath(target);
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      FTarget = FName = std::u16string(target);
      FTargetPath = FNamePath = path;
      FFile = std::make_unique<FileStream>(FName, descriptor);
      FInPlace = true;
      return;
    }
    if (errno != EEXIST) Fail("Cannot create file", path, errno);
  }
  const std::string resolved = ResolveLinks(ToSystemPath(target));
  FTarget = FromSystemPath(resolved);
  struct stat existing {};
  const bool exists = ::stat(resolved.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Fail("Cannot create file", resolved, EISDIR);

  std::string name;
  int descriptor = -1;
  for (int attempt = 0; descriptor < 0; ++attempt) {
    name = CandidateName(resolved);
    // O_EXCL with O_NOFOLLOW: whatever someone placed at this name is neither reused nor
    // followed.
    descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Failures name the target: the caller knows it, not the name beside it.
    if (descriptor < 0 && (errno != EEXIST || attempt == kMaxNameAttempts))
      Fail("Cannot create file", resolved, errno);
  }
  FTargetPath = resolved;
  FNamePath = name;
  FName = FromSystemPath(name);
  FFile = std::make_unique<FileStream>(FName, descriptor);
  if (exists) {
    // The owner first: giving a file away clears its set-user-ID bit. A process that may not
    // give the file away leaves it its own.
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
      (void)!::fchown(descriptor, uid_t(-1), existing.st_gid);
    }
    if (::fchmod(descriptor, existing.st_mode & 07777) != 0) {
      int error = errno;
      FFile.reset();
      ::unlink(name.c_str());
      Fail("Cannot create file", resolved, error);
    }
  }
}

TReplacementFile::~TReplacementFile() {
  if (FCommitted) return;
  FFile.reset();
  ::unlink(FNamePath.c_str());
}

void TReplacementFile::Commit() {
  if (FInPlace) {
    FFile.reset();
    FCommitted = true;
    return;
  }
  // Forcing every new file to disk would make extracting a tree of small files many times
  // slower (4 ms a file here) and protects nothing: only a file that takes another's place
  // could cost old content in a crash.
  struct stat existing {};
  const bool replaces = ::stat(FTargetPath.c_str(), &existing) == 0;
  if (replaces && ::fsync(FFile->Descriptor()) != 0) Fail("Cannot flush file", FNamePath, errno);
  FFile.reset();
  if (::rename(FNamePath.c_str(), FTargetPath.c_str()) != 0)
    Fail("Cannot replace file", FTargetPath, errno);
  FCommitted = true;
  if (replaces) SyncFolder(FolderOf(FTargetPath));
}

}  // namespace vorlanth
