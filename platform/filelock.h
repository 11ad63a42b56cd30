// Telling versions of a file apart, and the lock one edit of a file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlanth {

// One version of a file: which file it is (a file replaced by renaming is another file) and
// its size and last-write time, to the nanosecond.
struct FileVersion {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNanoseconds = 0;
  bool operator==(const FileVersion&) const = default;
};

// The version of the file an open descriptor refers to; nullopt when it cannot be queried.
std::optional<FileVersion> GetFileVersion(int descriptor);

// An exclusive lock on a file for the time of one edit, taken without waiting. It is a record
// lock of its own open file (fcntl F_OFD_SETLK), independent of the flock locks that emulate
// sharing modes: readers of the file are not hindered, and two locks exclude each other also
// between threads of one process. Only editors that take this lock are kept out.
class TEditLock {
 public:
  enum class Outcome { Locked, Busy, CannotOpen };

  // Opens the file `path` leads to (links followed) for writing, which an edit needs, and
  // tries the lock once.
  explicit TEditLock(std::u16string_view path);
  ~TEditLock();
  TEditLock(const TEditLock&) = delete;
  TEditLock& operator=(const TEditLock&) = delete;

  Outcome Result() const { return FOutcome; }
  // The version of the locked file; nullopt unless Locked and the path still leads to it.
  std::optional<FileVersion> Version() const;

 private:
  int FDescriptor = -1;
  Outcome FOutcome = Outcome::CannotOpen;
  bool FLeadsHere = false;
};

}  // namespace vorlanth
