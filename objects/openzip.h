// TOpenZip: the scriptable object that reads, lists, extracts and edits archives.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/zipwriter.h"
#include "objects/aspobject.h"
#include "platform/datetime.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace vorlanth {

// Reads archives with its own TZipReader, from a file, from bytes or from a URL. Bytes and
// downloads are kept in a memory buffer that the reader reads from until the next read of
// bytes or a URL; a new buffer takes the old one's place only once it is complete, so the
// reader never reads from a released one. Each member passes the reader's failures on
// unchanged (the messages of engine/zipreader.h), and adds:
//   EZipError "Error reading remote file"   ReadZipFromURL, AddToFileFromURL: the download
//                                           failed (no status 200, cut short, any exception)
//   EZipError "Index out of range."         an entry index outside 0 .. Count() - 1
class TOpenZip : public TASPMTSObject {
 public:
  // Reading. Each read replaces what the reader held. A failed read of bytes or a URL leaves
  // the earlier archive readable when the bytes never arrived (download failed) and leaves the
  // reader empty when they arrived but do not load.
  void ReadZipFromFile(const ZipString& FileName);
  void ReadZipFromVariant(std::span<const uint8_t> FileData);
  void ReadZipFromURL(const ZipString& URL);

  // Listing: entries counted from 0 in the reader's table order.
  int32_t Count() const;
  bool FileAvailable() const;
  bool SpannedFileAvailable() const;
  ZipString FileName(int32_t Index) const;  // as stored, "/" separators
  // Sizes as stored, bit for bit: 2^31 bytes and more read as negative numbers. A ZIP64 size of
  // 4 GiB or more gives its low 32 bits, as a signed number.
  int32_t CompressedSize(int32_t Index) const;
  int32_t UncompressedSize(int32_t Index) const;
  // The stored DOS date and time, read as they stand; 1 January 1601 (-109205.0) when the
  // fields form no valid date and time.
  TDateTime ModDateTime(int32_t Index) const;

  // Extraction into the folder PathRoot() (stored as given), or as bytes.
  ZipString PathRoot() const;
  void SetPathRoot(const ZipString& Value);
  ZipString TempFileName() const;
  void SetTempFileName(const ZipString& Value);
  // Writes entry Index under FileName, or its stored name when FileName is empty; returns the
  // name written.
  ZipString ExtractFileToDisk(const ZipString& FileName, int32_t Index);
  void ExtractAllToDisk();
  std::vector<uint8_t> ExtractFileAsVariant(int32_t Index);

  // Spanned sets: AddSpannedFile lists the volume files in order and returns each one's
  // position; ReadSpannedZip reads the listed set, which the Spanned members then extract from.
  int32_t AddSpannedFile(const ZipString& FileName);
  void ClearSpannedFiles();
  void ReadSpannedZip();
  ZipString ExtractSpannedFileToDisk(const ZipString& FileName, int32_t Index);
  void ExtractAllSpannedToDisk();
  std::vector<uint8_t> ExtractSpannedFileAsVariant(int32_t Index);

  // Editing the archive file that ReadZipFromFile read: each edit rewrites the file and reads
  // it again. After a read of bytes, a URL or a spanned set there is no file, and an edit fails
  // with the reader's "No file available to edit.". KeepDirInfo and PathRoot shape the stored
  // name as the reader's AddToFileFromDisk describes; PathRoot here is not the property.
  void DeleteFromFile(int32_t Index);
  void AddToFileFromDisk(const ZipString& FileName, bool KeepDirInfo, const ZipString& PathRoot,
                         const ZipString& AltFileName);
  // Adds the bytes as an entry named FileName.
  void AddToFileFromVariant(std::span<const uint8_t> FileData, const ZipString& FileName,
                            bool KeepDirInfo);
  // Downloads the URL (trimmed, as ReadZipFromURL does) and adds its body, named AltFileName
  // or, when that is empty, the file-name part of the URL as given: http://host/dl/get.asp?id=3
  // gives get.asp. A failed download leaves the archive as it was.
  void AddToFileFromURL(const ZipString& URL, bool KeepDirInfo, const ZipString& AltFileName);
  // Adds every file under the folder, depth first; a missing folder adds nothing.
  void AddToFileFromDir(const ZipString& DirName, bool KeepDirInfo, const ZipString& PathRoot);

  // HTTP settings of this object, for ReadZipFromURL and AddToFileFromURL.
  ZipString URLUsername() const { return FURLUsername; }
  void SetURLUsername(const ZipString& Value) { FURLUsername = Value; }
  ZipString URLPassword() const { return FURLPassword; }
  void SetURLPassword(const ZipString& Value) { FURLPassword = Value; }
  // Sent as the User-Agent header when not empty.
  ZipString HTTPUserAgent() const { return FHTTPUserAgent; }
  void SetHTTPUserAgent(const ZipString& Value) { FHTTPUserAgent = Value; }
  // Seconds, handed to the HTTP client unchanged (no range check).
  int32_t HTTPTimeout() const { return FHTTPTimeout; }
  void SetHTTPTimeout(int32_t Value) { FHTTPTimeout = Value; }

  const TZipReader& ZipReader() const { return FZipReader; }

 private:
  // The body of URL with leading and trailing blanks and control characters removed, fetched
  // with this object's settings; "Error reading remote file" when it does not arrive whole.
  std::unique_ptr<MemoryStream> Download(const ZipString& URL) const;
  // Loads a complete buffer, which then takes TempStream's place. After a failed load the
  // reader is empty and reads from neither, and both are released.
  void ReadFromBuffer(std::unique_ptr<MemoryStream> buffer);

  // Declared before the reader, which may read from it, so that the reader is freed first.
  std::unique_ptr<MemoryStream> TempStream = std::make_unique<MemoryStream>();
  TZipReader FZipReader;
  ZipString FURLUsername;
  ZipString FURLPassword;
  ZipString FHTTPUserAgent;
  int32_t FHTTPTimeout = 0;
};

}  // namespace vorlanth
