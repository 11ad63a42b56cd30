// TOpenZip's members: script values in, one reader operation, script values out.
#include "objects/openzip.h"

#include <utility>

#include "support/webprocs.h"

namespace vorlanth {

namespace {

// What a window's date conversion gives for fields that form no date: its zero point.
constexpr TDateTime kFirstOf1601{-109205.0};

// Date word: 7-bit year offset from 1980, 4-bit month, 5-bit day; time word: 5-bit hour, 6-bit
// minute, 5-bit halved seconds, so 27439 (13<<11 | 25<<5 | 15) is 13:25:30. Month 0, hour 24 and
// up, or a seconds field of 30 or more (60 s) fail TryEncodeDateTime and give the zero point.
TDateTime DosDateTimeToDateTime(uint16_t date, uint16_t time) {
  return TryEncodeDateTime(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11,
                           (time >> 5) & 0x3F, 2 * (time & 0x1F))
      .value_or(kFirstOf1601);
}

}  // namespace

// Leaves TempStream alone; the buffer of an earlier read of bytes or a URL is released only by the
// next such read.
void TOpenZip::ReadZipFromFile(const ZipString& FileName) {
  FZipReader.ReadFromFile(FileName);
}

// The span does not own the bytes, so they are copied into a buffer the object keeps for the
// reader.
void TOpenZip::ReadZipFromVariant(std::span<const uint8_t> FileData) {
  ReadFromBuffer(
      std::make_unique<MemoryStream>(std::vector<uint8_t>(FileData.begin(), FileData.end())));
}

// Download throws before ReadFromBuffer is reached, so a failed download leaves the reader as it
// was.
void TOpenZip::ReadZipFromURL(const ZipString& URL) {
  ReadFromBuffer(Download(URL));
}

void TOpenZip::ReadFromBuffer(std::unique_ptr<MemoryStream> buffer) {
  try {
    // Reads from the new buffer while TempStream still holds the old one, which the reader may
    // still be using.
    FZipReader.ReadFromStream(*buffer);
  } catch (...) {
    // After a failed load the old buffer is released here and the new one with the parameter.
    TempStream = std::make_unique<MemoryStream>();
    throw;
  }
  // Only a complete load swaps buffers, releasing the old one after the reader has moved to the
  // new.
  TempStream = std::move(buffer);
}

std::unique_ptr<MemoryStream> TOpenZip::Download(const ZipString& URL) const {
  // Owned through a pointer so the caller can hand the body on and keep it alive after return.
  auto body = std::make_unique<MemoryStream>();
  bool complete = false;
  try {
    ZipString contentType;
    int32_t statusCode = 0;
    complete = WebRequest(Trim(URL), FURLUsername, FURLPassword, FHTTPUserAgent, *body, contentType,
                          statusCode, FHTTPTimeout, false, TRequestMethod::rmGet);
  } catch (...) {
    // Scripts see one message for every failed download; the cause stays inside.
  }
  // An exception or a false result from WebRequest both end here, with one message.
  if (!complete) throw EZipError("Error reading remote file");
  return body;
}

int32_t TOpenZip::Count() const {
  return FZipReader.Count();
}

bool TOpenZip::FileAvailable() const {
  return FZipReader.FileAvailable();
}

bool TOpenZip::SpannedFileAvailable() const {
  return FZipReader.SpannedFileAvailable();
}

ZipString TOpenZip::FileName(int32_t Index) const {
  return FZipReader.FileProperties(Index).FileName;
}

int32_t TOpenZip::CompressedSize(int32_t Index) const {
  return int32_t(FZipReader.FileProperties(Index).CompressedSize);
}

int32_t TOpenZip::UncompressedSize(int32_t Index) const {
  return int32_t(FZipReader.FileProperties(Index).UncompressedSize);
}

TDateTime TOpenZip::ModDateTime(int32_t Index) const {
  TZipRec record = FZipReader.FileProperties(Index);
  return DosDateTimeToDateTime(record.ModDate, record.ModTime);
}

ZipString TOpenZip::PathRoot() const {
  return FZipReader.PathRoot();
}
void TOpenZip::SetPathRoot(const ZipString& Value) {
  FZipReader.SetPathRoot(Value);
}
ZipString TOpenZip::TempFileName() const {
  return FZipReader.TempFileName();
}
void TOpenZip::SetTempFileName(const ZipString& Value) {
  FZipReader.SetTempFileName(Value);
}

ZipString TOpenZip::ExtractFileToDisk(const ZipString& FileName, int32_t Index) {
  return FZipReader.ExtractFileToDisk(FileName, Index);
}

void TOpenZip::ExtractAllToDisk() {
  FZipReader.ExtractAllToDisk();
}

std::vector<uint8_t> TOpenZip::ExtractFileAsVariant(int32_t Index) {
  MemoryStream content;
  FZipReader.ExtractFileToStream(content, Index);
  return std::move(content.Bytes());
}

int32_t TOpenZip::AddSpannedFile(const ZipString& FileName) {
  return FZipReader.AddSpannedFile(FileName);
}

void TOpenZip::ClearSpannedFiles() {
  FZipReader.ClearSpannedFiles();
}

void TOpenZip::ReadSpannedZip() {
  FZipReader.ReadSpannedZip();
}

ZipString TOpenZip::ExtractSpannedFileToDisk(const ZipString& FileName, int32_t Index) {
  return FZipReader.ExtractSpannedFileToDisk(FileName, Index);
}

void TOpenZip::ExtractAllSpannedToDisk() {
  FZipReader.ExtractAllSpannedToDisk();
}

std::vector<uint8_t> TOpenZip::ExtractSpannedFileAsVariant(int32_t Index) {
  MemoryStream content;
  FZipReader.ExtractSpannedFileToStream(content, Index);
  return std::move(content.Bytes());
}

void TOpenZip::DeleteFromFile(int32_t Index) {
  FZipReader.DeleteFromFile(Index);
}

void TOpenZip::AddToFileFromDisk(const ZipString& FileName, bool KeepDirInfo,
                                 const ZipString& PathRoot, const ZipString& AltFileName) {
  FZipReader.AddToFileFromDisk(FileName, KeepDirInfo, PathRoot, AltFileName);
}

void TOpenZip::AddToFileFromVariant(std::span<const uint8_t> FileData, const ZipString& FileName,
                                    bool KeepDirInfo) {
  // The bytes are copied into an owned stream; the empty PathRoot and AltFileName leave the naming
  // to FileName and KeepDirInfo.
  MemoryStream content(std::vector<uint8_t>(FileData.begin(), FileData.end()));
  FZipReader.AddToFileFromStream(content, FileName, KeepDirInfo, u"", u"");
}

void TOpenZip::AddToFileFromURL(const ZipString& URL, bool KeepDirInfo,
                                const ZipString& AltFileName) {
  // Downloaded before the reader is touched, so a failed download throws with the archive
  // unchanged; the body lives until the add returns.
  std::unique_ptr<MemoryStream> body = Download(URL);
  FZipReader.AddToFileFromStream(*body, UrlFileName(URL), KeepDirInfo, u"", AltFileName);
}

void TOpenZip::AddToFileFromDir(const ZipString& DirName, bool KeepDirInfo,
                                const ZipString& PathRoot) {
  FZipReader.AddToFileFromDirectory(DirName, KeepDirInfo, PathRoot);
}

}  // namespace vorlanth
