// TFileList: the names of the files in one directory, in one of four orders, walked by position.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace vorlanth {

// The order of a listing. Any 32-bit value is stored; values other than these four give an
// empty listing.
enum class TxSortType : int32_t {
  stNameAsc = 0,
  stNameDesc = 1,
  stDateAsc = 2,
  stDateDesc = 3,
};

// SetFileList without a directory name: "The directory name is empty".
class EFileListError : public Exception {
 public:
  using Exception::Exception;
};

// Something outside this layer that stands for a list (the automation object scripts hold).
// The list only remembers it, so that every script reference to one list is the same object.
class TFileListBinding {
 protected:
  ~TFileListBinding() = default;
};

// A snapshot of a directory's file names (bare names, no directory part) and an enumeration
// position shared by everyone who walks the list.
class TFileList {
 public:
  int32_t Count() const { return int32_t(FCollection.size()); }

  // The name at Index (from 0); the empty text for an Index below 0 or at or past Count.
  ZipString Item(int32_t Index) const;

  // Lists the files of a directory, or of a pattern whose last part holds wildcards, in the
  // order SortMethod names, and rewinds the position.
  //   A DirName with an extension (its last ".", "\", "/" or ":" is a ".") is the pattern as
  //   it stands; one that ends in a separator or "*" gets "*.*" appended; any other gets
  //   "/*.*". The last part is matched without regard to case, "*" standing for any run of
  //   characters and "?" for one; "*.*" and "*" match every name, and a pattern ending in "."
  //   ("*.") matches names without a dot. Directories are left out; hidden and special files
  //   are listed.
  //   stNameAsc: the platform's listing order (ascending without regard to case);
  //   stNameDesc: its exact reverse; stDateAsc, stDateDesc: by last-write time (local time,
  //   DOS words, so within two seconds is equal), equal stamps in stNameAsc order; any other
  //   value: empty. A missing directory or a pattern that matches nothing gives an empty list.
  // Fails with EFileListError "The directory name is empty" for an empty DirName, before
  // anything changes.
  void SetFileList(const ZipString& DirName);

  // The order the next SetFileList uses; setting it does not reorder the current list.
  TxSortType SortMethod() const { return FSortMethod; }
  void SetSortMethod(TxSortType Value) { FSortMethod = Value; }

  // Enumeration from the shared position (FIndex, the index of the next name).
  // Next: up to `count` names from the position on, which moves past them; fewer at the end.
  std::vector<ZipString> Next(uint32_t count);
  // Moves the position on by `count`; false, with the position at the end, when that would
  // pass the end.
  bool Skip(uint32_t count);
  void Reset() { FIndex = 0; }
  // A new list holding a copy of the names, the sort method and the position.
  std::shared_ptr<TFileList> Clone() const;

  TFileListBinding* Binding() const { return FBinding; }
  void SetBinding(TFileListBinding* binding) { FBinding = binding; }

 private:
  TxSortType FSortMethod = TxSortType::stNameAsc;
  std::vector<ZipString> FCollection;
  size_t FIndex = 0;
  TFileListBinding* FBinding = nullptr;  // not owned
};

}  // namespace vorlanth
