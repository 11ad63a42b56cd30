// TZipWriter: the source lists, the settings and how sources become stored names.
#include "engine/zipwriter.h"

#include <algorithm>

#include "engine/deflater.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/webprocs.h"

namespace vorlanth {

TZipWriter::TZipWriter() = default;
TZipWriter::~TZipWriter() = default;

ZipString NormalizedPathRoot(const ZipString& value) {
  ZipString root = ReplaceAll(value, u'/', u'\\');
  if (root.size() > 1) {
    if (root.front() == u'\\') root.erase(0, 1);
    if (root.empty() || root.back() != u'\\') root += u'\\';
  }
  return root;
}

void TZipWriter::SetPathRoot(const ZipString& value) {
  FPathRoot = NormalizedPathRoot(value);
}

bool IsUrlSource(const ZipString& source) {
  return StartsWithAsciiNoCase(source, u"HTTP://") || StartsWithAsciiNoCase(source, u"HTTPS://");
}

bool IsDirectorySource(const ZipString& source) {
  return !source.empty() && IsPathSeparator(source.back());
}

ZipString TZipWriter::NameSource(size_t index) const {
  if (index < FAltFileList.size()) return FAltFileList[index];
  const ZipString& source = FFileList[index];
  return IsUrlSource(source) ? UrlFileName(source) : source;
}

ZipString TZipWriter::StoredName(const ZipString& nameSource) const {
  // Bytes of a name on disk that is not UTF-8 are stored as their ANSI characters.
  ZipString name = ReplaceAll(DecodeHeldBytes(nameSource), u'/', u'\\');
  if (FKeepDirInfo) {
    // The drive part goes with the separator after it: "C:\", "\\server\share\", or the root
    // "\" of an absolute POSIX path, which plays the part of a drive here.
    if (name.size() >= 2 && name[1] == u':') {
      name.erase(0, name.size() > 2 && name[2] == u'\\' ? 3 : 2);
    } else if (name.starts_with(u"\\\\")) {
      size_t server = name.find(u'\\', 2);
      size_t share = server == ZipString::npos ? server : name.find(u'\\', server + 1);
      name.erase(0, share == ZipString::npos ? name.size() : share + 1);
    } else if (name.starts_with(u'\\')) {
      name.erase(0, 1);
    }
    if (!FPathRoot.empty() && StartsWithAsciiNoCase(name, FPathRoot)) {
      name.erase(0, FPathRoot.size());
    }
    // Doubled separators after the drive or the root would leave the name absolute.
    name.erase(0, name.find_first_not_of(u'\\'));
  } else {
    // A folder keeps its own name and one separator, as a file keeps its last part.
    const size_t end = name.find_last_not_of(u'\\') + 1;  // 0 when all separators
    const bool folder = end < name.size();
    size_t i = end;
    while (i > 0 && name[i - 1] != u'\\' && name[i - 1] != u':')
      --i;
    name = name.substr(i, end - i);
    if (folder) {
      // A root has no name, and "." or ".." would not name the folder itself.
      if (name.empty() || name == u"." || name == u"..") {
        throw EZipError(u"No folder name to store for " + nameSource);
      }
      name += u'\\';
    }
  }
  return ReplaceAll(name, u'\\', u'/');
}

void TZipWriter::CheckUTF8FileNames() {
  FUTF8FileNames = false;
  for (size_t i = 0; i < FFileList.size() && !FUTF8FileNames; ++i) {
    FUTF8FileNames = !IsAscii(NameSource(i));
  }
}

void TZipWriter::CheckTempFileName(const ZipString& ZipName) const {
  if (FTempFileName.empty()) return;
  // The scratch file is truncated and deleted once per entry: it must never be a file the
  // build reads or replaces.
  bool collides = !ZipName.empty() && IsSameFile(FTempFileName, ZipName);
  for (size_t i = 0; i < FFileList.size() && !collides; ++i) {
    collides = !IsUrlSource(FFileList[i]) && IsSameFile(FTempFileName, FFileList[i]);
  }
  if (collides) throw EZipError("Error creating temporary file.");
}

int32_t TZipWriter::AddZipDirectory(const ZipString& DirPath) {
  // An empty path would otherwise become "\", the root of the whole file system.
  if (DirPath.empty()) return 0;
  ZipString directory = ReplaceAll(DirPath, u'/', u'\\');
  if (directory.back() != u'\\') directory += u'\\';
  int32_t count = 0;
  std::vector<FileIdentity> ancestors;
  ScanDirectory(directory, count, ancestors);
  return count;
}

void TZipWriter::ScanDirectory(const ZipString& directory, int32_t& count,
                               std::vector<FileIdentity>& ancestors) {
  std::optional<FileIdentity> identity = GetFileIdentity(directory);
  if (!identity || !DirectoryExists(directory)) return;
  // A link back to a directory being scanned would repeat the tree until paths grew too long.
  if (std::find(ancestors.begin(), ancestors.end(), *identity) != ancestors.end()) return;
  ancestors.push_back(*identity);

  // What is neither a folder nor a regular file (a FIFO, a device, a socket, a dangling link)
  // cannot be archived and is left out as if it were not there.
  bool empty = true;
  for (const DirectoryEntry& entry : ListDirectory(directory)) {
    if (entry.IsDirectory) {
      empty = false;
      ScanDirectory(directory + entry.Name + u'\\', count, ancestors);
    } else if (entry.IsFile) {
      empty = false;
      FFileList.push_back(directory + entry.Name);
      ++count;
    }
  }
  if (empty && FKeepDirInfo) {
    FFileList.push_back(directory);
    ++count;
  }
  ancestors.pop_back();
}

}  // namespace vorlanth
