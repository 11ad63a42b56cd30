// File-system queries and moves on POSIX, in the terms the engine uses.
#include "platform/files.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>

#include "platform/paths.h"
#include "platform/text.h"

namespace vorlanth {

namespace {

// Empty paths fail without a system call; stat follows symbolic links, so callers see the target's
// type.
bool StatPath(std::u16string_view path, struct stat& info) {
  return !path.empty() && ::stat(ToSystemPath(path).c_str(), &info) == 0;
}

// Simple Unicode upper-casing for BMP characters, independent of the process's locale.
char16_t FoldCase(char16_t c) {
  if (c < 0x80) return UpperAscii(c);
  // Created once per process; if the locale is missing, non-ASCII characters are left as they are.
  static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  // Surrogate halves are not cased, so characters outside the BMP compare as their code units.
  if (kUtf8 == locale_t(0) || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wint_t upper = towupper_l(wint_t(c), kUtf8);
  // An upper case outside the BMP would not fit one unit, so the original is kept; ä (0xE4) gives
  // Ä (0xC4).
  return upper <= 0xFFFF ? char16_t(upper) : c;
}

// Creates the deepest folder first and a parent only when it is missing, so that a folder
// whose parent exists costs one call.
bool MakeDirectoryAndParents(const std::string& path) {
  // An existing folder counts as made; an existing file of the same name does not.
  auto made = [&path] {
    struct stat info {};
    return ::mkdir(path.c_str(), 0777) == 0 ||
           (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  };
  if (made()) return true;
  // Only ENOENT means a parent is missing; any other failure is final.
  if (errno != ENOENT) return false;
  size_t slash = path.find_last_of('/');
  // Runs of slashes are stepped over, so the parent of "a//b" is "a".
  while (slash != std::string::npos && slash > 0 && path[slash - 1] == '/')
    --slash;
  // No slash, or only a leading one, leaves no parent to create.
  if (slash == std::string::npos || slash == 0) return false;
  // Example: "/srv/x/y" with only /srv present fails with ENOENT, creates "/srv/x", then retries
  // "/srv/x/y".
  return MakeDirectoryAndParents(path.substr(0, slash)) && made();
}

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

}  // namespace

std::optional<uint32_t> GetFileAttributes(std::u16string_view path) {
  struct stat info {};
  if (!StatPath(path, info)) return std::nullopt;
  uint32_t attributes = S_ISDIR(info.st_mode) ? faDirectory : faArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
  std::u16string name = ExtractFileName(path);
  if (name.empty() && path.size() > 1) {
    // "dir/" names its last component before the trailing separator.
    std::u16string_view trimmed = path.substr(0, path.size() - 1);
    name = ExtractFileName(trimmed);
  }
  // Dot names are hidden, except "." and ".."; "dir/.cache/" is hidden through the name found
  // above.
  if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") attributes |= faHidden;
  return attributes;
}

bool IsExistingFile(std::u16string_view path) {
  struct stat info {};
  // Only regular files count, after links are followed; folders, devices and FIFOs do not.
  return StatPath(path, info) && S_ISREG(info.st_mode);
}

bool DirectoryExists(std::u16string_view path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

namespace {

// Calendar fields as DOS words, clamped to the years the words hold; null gives the first.
DosDateTime FieldsToDosDateTime(const struct tm* fields) {
  // A failed conversion or a year before 1980 gives time 0 and date 33 (1 << 5 | 1).
  if (fields == nullptr || fields->tm_year + 1900 < kFirstDosYear) {
    return DosDateTime{0, uint16_t(1 << 5 | 1)};  // 1980-01-01 00:00:00
  }
  const struct tm& t = *fields;
  // Years past 2107 give the last value the words hold, with a seconds field of 29, that is 58 s.
  if (t.tm_year + 1900 > kLastDosYear) {
    return DosDateTime{uint16_t(23 << 11 | 59 << 5 | 29),
                       uint16_t((kLastDosYear - kFirstDosYear) << 9 | 12 << 5 | 31)};
  }
  DosDateTime dos;
  // A leap second of 60 is held to 59; the field keeps halves, so 31 s is stored as 15 and reads
  // back as 30 s.
  dos.Time = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2);
  dos.Date = uint16_t((t.tm_year + 1900 - kFirstDosYear) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  return dos;
}

}  // namespace

DosDateTime ToDosDateTime(std::time_t utcSeconds) {
  struct tm t {};
  return FieldsToDosDateTime(gmtime_r(&utcSeconds, &t));
}

DosDateTime ToLocalDosDateTime(std::time_t utcSeconds) {
  struct tm t {};
  return FieldsToDosDateTime(localtime_r(&utcSeconds, &t));
}

DosDateTime CurrentDosDateTime() {
  return ToDosDateTime(std::time(nullptr));
}

std::time_t FromDosDateTime(DosDateTime value) {
  struct tm t {};
  t.tm_year = (value.Date >> 9) + kFirstDosYear - 1900;
  t.tm_mon = ((value.Date >> 5) & 15) - 1;
  t.tm_mday = value.Date & 31;
  t.tm_hour = value.Time >> 11;
  t.tm_min = (value.Time >> 5) & 63;
  t.tm_sec = (value.Time & 31) * 2;
  return timegm(&t);
}

void GetFileDosDateTime(std::u16string_view path, uint16_t& time, uint16_t& date) {
  struct stat info {};
  DosDateTime dos = StatPath(path, info) && !S_ISDIR(info.st_mode) ? ToDosDateTime(info.st_mtime)
                                                                   : CurrentDosDateTime();
  time = dos.Time;
  date = dos.Date;
}

bool NameLessNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t fa = FoldCase(a[i]);
    char16_t fb = FoldCase(b[i]);
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Names equal after folding fall back to code units, so the order is total: "README" comes
  // before "readme".
  return a < b;
}

namespace {

// A search pattern's characters as the Windows search reads them.
enum class TMaskToken { Literal, Star, QuestionMark, StarBeforeDot, Dot };

struct TMaskItem {
  TMaskToken Token;
  char16_t Character;
};

// '*' followed by '.' is StarBeforeDot; '.' before '*', '?' or the end is Dot; all else is
// literal. "*.*" reads as StarBeforeDot, Dot, Star.
std::vector<TMaskItem> ReadMask(std::u16string_view mask) {
  std::vector<TMaskItem> items;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char16_t c = mask[i];
    const char16_t next = i + 1 < mask.size() ? mask[i + 1] : u'\0';
    TMaskToken token = TMaskToken::Literal;
    if (c == u'*') {
      token = next == u'.' ? TMaskToken::StarBeforeDot : TMaskToken::Star;
    } else if (c == u'?') {
      token = TMaskToken::QuestionMark;
    } else if (c == u'.' && (next == u'*' || next == u'?' || next == u'\0')) {
      token = TMaskToken::Dot;
    }
    items.push_back({token, c});
  }
  return items;
}

}  // namespace

bool MatchesFileMask(std::u16string_view name, std::u16string_view mask) {
  const std::vector<TMaskItem> items = ReadMask(mask);
  const size_t lastDot = name.rfind(u'.');
  // known[p][n]: 0 not yet worked out, 1 items from p match name from n, 2 they do not.
  std::vector<uint8_t> known((items.size() + 1) * (name.size() + 1), 0);
  auto matches = [&](auto& self, size_t p, size_t n) -> bool {
    // Each pair (p, n) is worked out once, so work stays within the table's size; recursion depth
    // is at most items plus name length.
    uint8_t& memo = known[p * (name.size() + 1) + n];
    if (memo != 0) return memo == 1;
    bool result = false;
    const bool atEnd = n == name.size();
    if (p == items.size()) {
      result = atEnd;
    } else {
      switch (items[p].Token) {
        case TMaskToken::Literal:
          result = !atEnd && FoldCase(name[n]) == FoldCase(items[p].Character) &&
                   self(self, p + 1, n + 1);
          break;
        case TMaskToken::Star:
          result = self(self, p + 1, n) || (!atEnd && self(self, p, n + 1));
          break;
        case TMaskToken::QuestionMark:
          // A question mark takes one character, or nothing at the end or before a dot: "a?.txt"
          // matches "a.txt".
          result = atEnd || name[n] == u'.' ? self(self, p + 1, n) : self(self, p + 1, n + 1);
          break;
        case TMaskToken::StarBeforeDot:
          // It may not consume the name's last dot: "*.txt" matches "a.b.txt" only with the star
          // taking "a.b".
          result = self(self, p + 1, n) || (!atEnd && n != lastDot && self(self, p, n + 1));
          break;
        case TMaskToken::Dot:
          // At the end of the name a dot matches nothing, so "*.*" matches "readme".
          result = atEnd ? self(self, p + 1, n) : name[n] == u'.' && self(self, p + 1, n + 1);
          break;
      }
    }
    memo = result ? 1 : 2;
    return result;
  };
  return matches(matches, 0, 0);
}

std::vector<DirectoryEntry> ListDirectory(std::u16string_view directory) {
  std::vector<DirectoryEntry> entries;
  // An empty directory path lists the working folder; one that cannot be opened gives an empty
  // list.
  const std::string systemDirectory = ToSystemPath(directory.empty() ? u"." : directory);
  DIR* handle = ::opendir(systemDirectory.c_str());
  if (handle == nullptr) return entries;
  while (const dirent* item = ::readdir(handle)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.Name = FromSystemPath(name);
    struct stat info {};
    std::string full = systemDirectory + (systemDirectory.ends_with('/') ? "" : "/") + item->d_name;
    // An entry that cannot be queried stays listed with default fields; links report their
    // target's type.
    if (::stat(full.c_str(), &info) == 0) {
      entry.IsDirectory = S_ISDIR(info.st_mode);
      entry.IsFile = S_ISREG(info.st_mode);
      entry.Size = info.st_size;
      entry.Modified = info.st_mtime;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(handle);
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return NameLessNoCase(a.Name, b.Name);
  });
  return entries;
}

std::optional<FileIdentity> GetFileIdentity(std::u16string_view path) {
  struct stat info {};
  if (!StatPath(path, info)) return std::nullopt;
  return FileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

bool IsSameFile(std::u16string_view a, std::u16string_view b) {
  struct stat infoA {};
  struct stat infoB {};
  const bool existsA = StatPath(a, infoA);
  const bool existsB = StatPath(b, infoB);
  // If exactly one exists they differ; if both do, hard links to one file count as the same.
  if (existsA || existsB) {
    return existsA && existsB && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
  }
  // Neither exists: the same name in the same folder.
  const std::u16string nameA = ExtractFileName(a);
  // Neither exists: names must match exactly, and since they do, nameA's length cuts both folders;
  // "x/new.txt" and "./x/new.txt" match when both folders are the same directory.
  if (nameA.empty() || nameA != ExtractFileName(b)) return false;
  const std::u16string_view folderA = a.substr(0, a.size() - nameA.size());
  const std::u16string_view folderB = b.substr(0, b.size() - nameA.size());
  const std::optional<FileIdentity> idA = GetFileIdentity(folderA.empty() ? u"." : folderA);
  return idA && idA == GetFileIdentity(folderB.empty() ? u"." : folderB);
}

bool DeleteFile(std::u16string_view path) {
  // errno is left as unlink set it; TMakeZip::Delete relies on ENOENT.
  return ::unlink(ToSystemPath(path).c_str()) == 0;
}

bool RenameFile(std::u16string_view from, std::u16string_view to) {
  // rename replaces an existing target, unlike MoveFile.
  return ::rename(ToSystemPath(from).c_str(), ToSystemPath(to).c_str()) == 0;
}

bool ForceDirectories(std::u16string_view path) {
  std::string systemPath = ToSystemPath(path);
  // Trailing slashes are removed but a lone "/" is kept, which then counts as an existing folder;
  // an empty path fails.
  while (systemPath.size() > 1 && systemPath.ends_with('/'))
    systemPath.pop_back();
  return !systemPath.empty() && MakeDirectoryAndParents(systemPath);
}

}  // namespace vorlanth
