// TMakeZip's utilities on paths, names and files of the server's disk.
#include <cerrno>
#include <string>

#include "objects/accesscode.h"
#include "objects/makezip.h"
#include "platform/files.h"
#include "platform/mimetypes.h"
#include "platform/paths.h"
#include "platform/replacementfile.h"

namespace vorlanth {

namespace {

// Appends the system text for errno as it stands at the call, so a caller must keep errno from the
// failed call, as Rename does.
[[noreturn]] void FailOperation(const std::string& what) {
  throw EFileOperationError(what + ". " + SystemErrorText(errno));
}

std::string Quoted(const ZipString& path) {
  return "\"" + ToUtf8(path) + "\"";
}

void RequireExistingFile(const ZipString& FileName) {
  if (!IsExistingFile(FileName)) throw EFileDownloadError("File not found.");
}

}  // namespace

// An empty mapped path becomes "/"; otherwise a separator is added only when the last character is
// not one, so a file name can be appended directly.
ZipString TMakeZip::CurrentDir() const {
  ZipString folder = Server().MapPath(u".");
  if (folder.empty() || !IsPathSeparator(folder.back())) folder += u'/';
  return folder;
}

ZipString TMakeZip::ScriptName() const {
  return ExtractFileName(Request().ServerVariable(u"PATH_TRANSLATED"));
}

int32_t TMakeZip::FileSize(const ZipString& FileName) const {
  if (!IsExistingFile(FileName)) return 0;
  // A missing path, a folder or a failed size query gives 0; 3221225472 bytes keep their low 32
  // bits and read as -1073741824.
  return int32_t(uint32_t(GetFileSize(FileName).value_or(0)));
}

std::vector<uint8_t> TMakeZip::FileData(const ZipString& FileName) const {
  RequireExistingFile(FileName);
  FileStream file(FileName, FileMode::OpenRead, ShareMode::DenyWrite);
  std::vector<uint8_t> content(size_t(file.Size()));
  file.ReadBuffer(content.data(), int64_t(content.size()));
  return content;
}

void TMakeZip::Rename(const ZipString& OldName, const ZipString& NewName) {
  if (MoveFile(OldName, NewName)) return;
  // Saved since the attribute query below may overwrite it, and restored for FailOperation's
  // message; a source that no longer exists counts as moved.
  const int error = errno;
  if (!GetFileAttributes(OldName)) return;  // nothing to move
  errno = error;
  FailOperation("Cannot rename " + Quoted(OldName) + " to " + Quoted(NewName));
}

void TMakeZip::Delete(const ZipString& FileName) {
  // A file that is already gone counts as deleted.
  if (DeleteFile(FileName) || errno == ENOENT) return;
  FailOperation("Cannot delete file " + Quoted(FileName));
}

void TMakeZip::Copy(const ZipString& OldName, const ZipString& NewName) {
  // A missing source, or a folder, makes this do nothing; Commit runs only after the whole source
  // was copied, so an exception skips it.
  if (!IsExistingFile(OldName)) return;
  FileStream source(OldName, FileMode::OpenRead, ShareMode::DenyWrite);
  TReplacementFile copy(NewName);
  copy.File().CopyFrom(source, source.Size());
  copy.Commit();
}

void TMakeZip::AppendToFile(const ZipString& FileName, const ZipString& NewLine) {
  const std::string line = ToAnsi(NewLine) + "\r\n";
  FileStream file(FileName, FileMode::Append, ShareMode::DenyWrite);
  file.WriteBuffer(line.data(), int64_t(line.size()));
}

bool TMakeZip::FileExists(const ZipString& FileName) const {
  return IsExistingFile(FileName);
}

ZipString TMakeZip::ParentDir(const ZipString& Path) const {
  // Paths of two characters or fewer return unchanged: "C:/dir/file.txt" gives "C:/dir/", "a/b/"
  // gives "a/", and "/abc", whose only separator is at index 0, stays as it is.
  if (Path.size() <= 2) return Path;
  // The last character is never looked at, so a trailing separator does not count.
  for (size_t i = Path.size() - 1; i-- > 1;) {
    if (IsPathSeparator(Path[i])) return Path.substr(0, i + 1);
  }
  return Path;
}

ZipString TMakeZip::GetFileName(const ZipString& Path) const {
  return ExtractFileName(Path);
}

ZipString TMakeZip::GetExtension(const ZipString& Path) const {
  // The extension counts only when the last of these characters is a dot: "archive.tar.gz" gives
  // ".gz", "dir.v2/file" gives nothing, "name." gives ".".
  const size_t last = Path.find_last_of(u"./\\:");
  if (last == ZipString::npos || Path[last] != u'.') return ZipString();
  return Path.substr(last);
}

ZipString TMakeZip::GetMimeType(const ZipString& FileType) const {
  // Fewer than two characters give the fallback, "x" included; ".zip" and "zip" find the same
  // entry.
  if (FileType.size() < 2) return u"application/unknown";
  const std::u16string_view extension =
      FileType[0] == u'.' ? std::u16string_view(FileType).substr(1) : FileType;
  return SystemMimeTable().Find(extension).value_or(u"application/unknown");
}

ZipString TMakeZip::Version() const {
  return u"Vorlanth 3.1.0.0 (" + DecimalText(int64_t(sizeof(void*) * 8)) + u" bit)";
}

ZipString TMakeZip::AccessCode(const ZipString& Str1, const ZipString& Str2,
                               const ZipString& IDStr) const {
  // Qualified so the call reaches the namespace function, not this member.
  return vorlanth::AccessCode(Str1, Str2, IDStr);
}

}  // namespace vorlanth
