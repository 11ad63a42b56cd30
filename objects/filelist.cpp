// TFileList: directory search by pattern, the four orders, and the shared enumeration position.
#include "objects/filelist.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"

namespace vorlanth {

namespace {

// A listed file's bare name paired with its stamp, so that sorting by stamp carries the name
// along.
struct TMatch {
  ZipString Name;
  uint32_t Stamp;  // DOS date in the high 16 bits, time in the low 16: chronological order
};

bool HasExtension(std::u16string_view path) {
  // The last of ".", "/", "\" or ":" decides: "docs/a.txt" has an extension, while "a.b/c" and
  // "dir" (no such character) do not.
  const size_t last = path.find_last_of(u"./\\:");
  return last != std::u16string_view::npos && path[last] == u'.';
}

ZipString SearchPattern(const ZipString& DirName) {
  if (HasExtension(DirName)) return DirName;
  // DirName is not empty here because SetFileList checks first, so back() is valid; "C:\dir\"
  // gives "C:\dir\*.*".
  if (IsPathSeparator(DirName.back()) || DirName.back() == u'*') return DirName + u"*.*";
  return DirName + u"/*.*";
}

// The files the pattern names, in the platform's listing order.
std::vector<TMatch> Search(std::u16string_view pattern) {
  size_t nameStart = pattern.size();
  while (nameStart > 0 && !IsPathSeparator(pattern[nameStart - 1]))
    --nameStart;
  const std::u16string_view folder = pattern.substr(0, nameStart);
  const std::u16string_view mask = pattern.substr(nameStart);
  std::vector<TMatch> matches;
  for (const DirectoryEntry& entry : ListDirectory(folder.empty() ? u"." : folder)) {
    if (entry.IsDirectory || !MatchesFileMask(entry.Name, mask)) continue;
    const DosDateTime stamp = ToLocalDosDateTime(entry.Modified);
    matches.push_back({entry.Name, uint32_t(stamp.Date) << 16 | stamp.Time});
  }
  return matches;
}

}  // namespace

ZipString TFileList::Item(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return ZipString();
  return FCollection[size_t(Index)];
}

void TFileList::SetFileList(const ZipString& DirName) {
  // Throwing before the clear leaves the old names and position untouched.
  if (DirName.empty()) throw EFileListError("The directory name is empty");
  FCollection.clear();
  FIndex = 0;
  std::vector<TMatch> matches = Search(SearchPattern(DirName));
  // Equal stamps keep the listing order in both date orders, so neither is the other reversed.
  switch (FSortMethod) {
    case TxSortType::stNameAsc:
      break;
    case TxSortType::stNameDesc:
      std::reverse(matches.begin(), matches.end());
      break;
    case TxSortType::stDateAsc:
      std::stable_sort(matches.begin(), matches.end(),
                       [](const TMatch& a, const TMatch& b) { return a.Stamp < b.Stamp; });
      break;
    case TxSortType::stDateDesc:
      std::stable_sort(matches.begin(), matches.end(),
                       [](const TMatch& a, const TMatch& b) { return a.Stamp > b.Stamp; });
      break;
    default:
      // An unknown sort value returns after the clear, so the list stays empty.
      return;
  }
  FCollection.reserve(matches.size());
  for (TMatch& match : matches)
    FCollection.push_back(std::move(match.Name));
}

std::vector<ZipString> TFileList::Next(uint32_t count) {
  // FIndex never passes the size (Next and Skip cap it, the others set 0 or copy it), so this
  // cannot underflow; count 5 with 3 names left delivers 3.
  const size_t delivered = std::min<size_t>(count, FCollection.size() - FIndex);
  std::vector<ZipString> names(FCollection.begin() + ptrdiff_t(FIndex),
                               FCollection.begin() + ptrdiff_t(FIndex + delivered));
  FIndex += delivered;
  return names;
}

bool TFileList::Skip(uint32_t count) {
  // Comparing with the remainder avoids overflowing FIndex + count; a count equal to the remainder
  // reaches the end and still returns true.
  if (count > FCollection.size() - FIndex) {
    FIndex = FCollection.size();
    return false;
  }
  FIndex += count;
  return true;
}

std::shared_ptr<TFileList> TFileList::Clone() const {
  // The new list's binding stays null, so the clone starts unbound.
  auto copy = std::make_shared<TFileList>();
  copy->FSortMethod = FSortMethod;
  copy->FCollection = FCollection;
  copy->FIndex = FIndex;
  return copy;
}

}  // namespace vorlanth
