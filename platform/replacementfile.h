// A file that takes the place of another only once it is complete and on disk.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/streams.h"

namespace vorlanth {

// The one way this system replaces a file: the new content is written to a file of its own
// beside the target and renamed over the target in one step, so that the target is at every
// moment either whole and old or whole and new, and a failure or a crash never leaves it cut
// short.
//
// A target that is a symbolic link is followed to the file it names (through every link in
// turn): that file is replaced and the link stays. The new file is created in that file's
// folder under a name no file has (exclusively, so that nothing placed at that name, a link
// included, is followed or reused) and, when the target exists, takes its permission bits at
// once, and its owner and group where the process may set them. It is removed when the object
// goes without Commit, whether the work with it failed or was never finished.
//
// Failures are EStreamError naming the file, with the system's text:
//   "Cannot create file ..."   the new file cannot be made (also when the target is a folder)
//   "Cannot write file ..."    and the other stream errors of File()
//   "Cannot flush file ..."    Commit: the content cannot be forced to disk
//   "Cannot replace file ..."  Commit: the rename over the target failed
//
// With NewTarget::InPlace a target name that nothing holds yet (no file, no link) is created
// under that name exclusively and written there: there is nothing to protect, so no rename
// is needed. Other openers may see the file while it is written; without Commit it is
// removed again. A name that is taken gets the replacement beside it as above.
enum class NewTarget { Beside, InPlace };

class TReplacementFile {
 public:
  explicit TReplacementFile(std::u16string_view target, NewTarget newTarget = NewTarget::Beside);
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  // The new file, open for reading and writing, with no sharing restriction.
  FileStream& File() { return *FFile; }
  // Where the new file is while it is written.
  const std::u16string& Name() const { return FName; }
  // The file it replaces: the target with its links resolved.
  const std::u16string& Target() const { return FTarget; }

  // Closes the file and renames it over the target. When a target exists, the content is first
  // forced to disk (fsync) and the folder is synced after the rename, so that no crash can
  // cost the old content; a file that takes a free name has nothing to protect and is not
  // forced. On failure the new file is removed and the target left as it was.
  void Commit();

 private:
  std::u16string FTarget;
  std::u16string FName;
  // The same two as the system calls take them.
  std::string FTargetPath;
  std::string FNamePath;
  std::unique_ptr<FileStream> FFile;
  bool FCommitted = false;
  // The file was created under the target's own name.
  bool FInPlace = false;
};

}  // namespace vorlanth
