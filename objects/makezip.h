// TMakeZip: the scriptable object that lists sources and builds archives from them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/zipwriter.h"
#include "objects/aspobject.h"
#include "objects/filelist.h"
#include "platform/errors.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace vorlanth {

// An index outside a list: "Index out of range.".
class EIndexError : public Exception {
 public:
  using Exception::Exception;
};

// A download of the object's own failed: "Error reading remote file.".
class EHTTPError : public Exception {
 public:
  using Exception::Exception;
};

// A file to read or send is not an existing file: "File not found.".
class EFileDownloadError : public Exception {
 public:
  using Exception::Exception;
};

// A rename or deletion the system refused, with the system's text.
class EFileOperationError : public Exception {
 public:
  using Exception::Exception;
};

// Builds archives with its own TZipWriter. The lists and settings live in the writer and stay
// for the object's life; every output member rebuilds the whole archive from them.
//
// Failures, besides the writer's EZipError messages:
//   EIndexError "Index out of range."                  an index below 0 or not below the count
//   EZipError "Do not use ZipData when SpanDisk is true." and the like for ZipDiskData,
//     StreamZip and StreamZipDisk, checked before anything is built
//   EZipError "There was an error creating the zip file."   a build into memory failed with
//     anything but an EZipError
//   EHostObjectMissing, or the host's EOleError, from the members that use the request's
//     Server, Request or Response; what was written to the response before stays there.
// and the utilities' failures, listed with each.
class TMakeZip : public TASPMTSObject {
 public:
  // Bytes of each BinaryWrite when an archive, a file or a download is streamed into the
  // response.
  static constexpr size_t kResponsePieceSize = 102400;

  TMakeZip();

  // Source list: local files, directories ending in "\" or "/", and URLs; indexes from 0.
  // ZipAdd first copies the URL credentials set on this object into the writer, so a change of
  // them reaches the writer's URL sources only with the next ZipAdd. Returns the new index.
  int32_t ZipAdd(const ZipString& FileName);
  int32_t ZipFileCount() const;
  ZipString ZipFile(int32_t Index) const;
  void SetZipFile(int32_t Index, const ZipString& Value);
  // Removes a source; later sources move up, the alternative names stay where they are.
  void ZipDelete(int32_t Index);
  // Empties the source list; the alternative names stay.
  void ZipClear();
  // Appends a directory tree's files (the writer's AddZipDirectory); returns how many.
  int32_t ZipAddDirectory(const ZipString& Path);

  // Alternative names: the name at index i, when present, names source i in the archive.
  int32_t AltNameAdd(const ZipString& AltFileName);
  int32_t AltNameCount() const;
  ZipString AltName(int32_t Index) const;
  void SetAltName(int32_t Index, const ZipString& Value);
  void AltNameDelete(int32_t Index);
  void AltNameClear();

  // Settings, kept in the writer.
  ZipString PathRoot() const;
  void SetPathRoot(const ZipString& Value);  // normalised by the writer
  bool KeepPathInfo() const;
  void SetKeepPathInfo(bool Value);
  ZipString TempFileName() const;
  void SetTempFileName(const ZipString& Value);
  bool SpanDisk() const;
  void SetSpanDisk(bool Value);
  bool SplitArchive() const;
  // Setting true also sets SpanDisk; setting false leaves SpanDisk as it is.
  void SetSplitArchive(bool Value);
  // Volume size in units of 1024 bytes, 1024 at first. Values from 100 up to 4194303 are
  // taken; others are ignored without an error (4194304 KiB and more do not fit 32 bits).
  int32_t DiskSize() const;
  void SetDiskSize(int32_t Value);
  // Volumes of the last build: 0 before the first, 1 for an unspanned build.
  int32_t DiskCount() const;

  // Output. DiskNo counts volumes from 1; 0 and numbers above 65535 match no volume, and fail
  // with the writer's "Incorrect parameters to produce single disk from spanned set".
  void SaveZip(const ZipString& FileName);
  void SaveZipDisk(const ZipString& Name, int32_t DiskNo);
  std::vector<uint8_t> ZipData();
  std::vector<uint8_t> ZipDiskData(int32_t DiskNo);
  // Sends the archive as the response body: content type "application/x-zip-compressed",
  // a Content-Disposition with the file-name part of Name, a Content-Length, then the body in
  // pieces of kResponsePieceSize bytes, each followed by Flush. Without TempFileName the
  // archive is built in memory; with it, into the scratch file TempFileName + "~zip" (built
  // beside that name and renamed to it), sent from there and removed on every path, so that
  // memory stays small whatever the archive's size. Nothing is built for a client that has
  // gone, a build through the scratch file stops before the next entry once it has, and the
  // pieces stop once it has.
  void StreamZip(const ZipString& Name);
  // The same for one volume, offered as Name minus its last four characters, DiskNo with at
  // least three digits and ".zip": backup.zip and 2 give backup002.zip. With TempFileName
  // set, the whole set is built into TempFileName + "~zip$temp$" and the volume into
  // TempFileName + "~zip", both removed on every path.
  void StreamZipDisk(const ZipString& Name, int32_t DiskNo);

  // Settings of the downloads and of what is streamed into the response.
  // Attachment: offer streamed downloads as "attachment" rather than "inline".
  bool Attachment() const { return FAttachment; }
  void SetAttachment(bool Value) { FAttachment = Value; }
  // PromptName: the download name StreamFile offers instead of the file's own name.
  ZipString PromptName() const { return FPromptName; }
  void SetPromptName(const ZipString& Value) { FPromptName = Value; }
  // Credentials of URLData, SaveFromURL and StreamFromUrl at once; the writer's URL sources
  // get them only with the next ZipAdd.
  ZipString URLUsername() const { return FURLUsername; }
  void SetURLUsername(const ZipString& Value) { FURLUsername = Value; }
  ZipString URLPassword() const { return FURLPassword; }
  void SetURLPassword(const ZipString& Value) { FURLPassword = Value; }
  // The User-Agent of every fetch, the writer's included, from the next one on.
  ZipString HTTPUserAgent() const { return FHTTPUserAgent; }
  void SetHTTPUserAgent(const ZipString& Value);
  // The writer's time-out in seconds, used by every fetch (WebRequest's timeoutSeconds: 0 or
  // less is the client's generous default); any value is stored.
  int32_t HTTPTimeout() const { return FZipWriter.HTTPTimeout(); }
  void SetHTTPTimeout(int32_t Value) { FZipWriter.SetHTTPTimeout(Value); }

  const TZipWriter& ZipWriter() const { return FZipWriter; }

  // The request's paths.
  // CurrentDir: Server.MapPath(".") with "/" appended unless it ends in "/" or "\".
  ZipString CurrentDir() const;
  // ScriptName: the file-name part (after the last "/", "\" or ":") of the server variable
  // PATH_TRANSLATED.
  ZipString ScriptName() const;

  // Files on the server's disk. An existing file is one IsExistingFile accepts.
  // FileSize: the low 32 bits of an existing file's size as a signed number (2^31 bytes and
  // more read negative); 0 for anything else.
  int32_t FileSize(const ZipString& FileName) const;
  // FileData: the whole content, read while others may read but not write the file.
  //   EFileDownloadError "File not found."   not an existing file
  //   EStreamError "Cannot open file "...". <system text>"
  std::vector<uint8_t> FileData(const ZipString& FileName) const;
  // Rename: moves a file or folder to NewName, also into another folder or file system; an
  // existing NewName is not replaced. A missing OldName is no failure and changes nothing.
  //   EFileOperationError "Cannot rename "<old>" to "<new>". <system text>"
  void Rename(const ZipString& OldName, const ZipString& NewName);
  // Delete: deletes a file; a missing one is no failure.
  //   EFileOperationError "Cannot delete file "...". <system text>"   (a folder, no permission)
  void Delete(const ZipString& FileName);
  // Copy: replaces NewName's content with OldName's (or creates NewName), writing beside it
  // and renaming, so that a failure leaves NewName as it was. A missing OldName copies nothing.
  //   EStreamError "Cannot open file ...", "Cannot create file ...", "Cannot write file ..."
  void Copy(const ZipString& OldName, const ZipString& NewName);
  // AppendToFile: appends NewLine in the ANSI code page (Windows-1252) and CR LF, creating the
  // file when missing; each line is one write at the file's end.
  //   EStreamError "Cannot open file "...". <system text>"   (a folder, no permission)
  void AppendToFile(const ZipString& FileName, const ZipString& NewLine);
  bool FileExists(const ZipString& FileName) const;

  // Names, without looking at the disk. "/" and "\" both separate.
  // ParentDir: Path up to and including its last separator that is neither its first nor its
  // last character; Path itself when there is none (or Path has 2 characters or fewer):
  // /srv/www/file.zip gives /srv/www/, /srv/www/ gives /srv/, C:\ and \abc stay.
  ZipString ParentDir(const ZipString& Path) const;
  // GetFileName: the part after the last separator or ":": C:file.txt gives file.txt.
  ZipString GetFileName(const ZipString& Path) const;
  // GetExtension: from the last "." to the end, when no separator or ":" follows it; else
  // empty: archive.tar.gz gives .gz, docs.old/readme and readme give the empty text.
  ZipString GetExtension(const ZipString& Path) const;
  // GetMimeType: the type /etc/mime.types lists for an extension given with or without its
  // dot, in any letter case; "application/unknown" for none, or for FileType shorter than 2.
  ZipString GetMimeType(const ZipString& FileType) const;
  // Version: "Vorlanth 3.1.0.0 (64 bit)", with the build's word size.
  ZipString Version() const;
  // AccessCode: see objects/accesscode.h.
  ZipString AccessCode(const ZipString& Str1, const ZipString& Str2, const ZipString& IDStr) const;

  // Downloads with this object's HTTP settings; the URL is trimmed of blanks and control
  // characters. Any failure of the fetch (a status other than 200, no answer, a body cut off,
  // no memory) is EHTTPError "Error reading remote file.".
  // URLData: the body.
  std::vector<uint8_t> URLData(const ZipString& URL);
  // SaveFromURL: the body as the content of FileName, replacing it only once complete.
  //   EStreamError "Cannot create file ..." and the like; a failed download writes nothing.
  void SaveFromURL(const ZipString& URL, const ZipString& FileName);

  // Downloads offered to the browser: Content-Disposition (Attachment's disposition, then
  // "; filename=" and the name in quotation marks) and Content-Length headers, then the body
  // in pieces of kResponsePieceSize bytes (one empty piece for an empty body). The content
  // type is not set and the response neither cleared nor ended.
  // StreamFromUrl: the URL's body, named FileName or, when that is empty, after the URL's
  // file part (UrlFileName of the URL as given); each piece is flushed.
  void StreamFromUrl(const ZipString& URL, const ZipString& FileName);
  // StreamFile: an existing file, named PromptName or the file's own name, read piece by piece
  // (sizes of 2 GiB and more included) while others may read and write it. A piece is flushed
  // when the response is buffered; the loop stops early once the client has gone.
  //   EFileDownloadError "File not found."   not an existing file; nothing is written
  //   EStreamError "Cannot open file ...", or "Stream read error" when the file shrinks
  void StreamFile(const ZipString& FileName);

  // Directory listing. FileList is made on first need (reading it or assigning DirName) and
  // is the same list for the object's life. Assigning DirName sets the list's SortMethod to
  // DirSortType, then fills it from the directory (TFileList::SetFileList, whose failure
  // leaves DirName and the names as they were); DirSortType alone changes nothing until
  // DirName is assigned again. Any DirSortType value is stored.
  std::shared_ptr<TFileList> FileList();
  ZipString DirName() const { return FDirName; }
  void SetDirName(const ZipString& Value);
  TxSortType DirSortType() const { return FDirSortType; }
  void SetDirSortType(TxSortType Value) { FDirSortType = Value; }

 private:
  void SendDownload(const ZipString& Name, const std::vector<uint8_t>& Body);
  void AddDownloadHeaders(const ZipString& Name, int64_t Size);
  // Writes Body in pieces, each flushed, until it is sent or, with StopWhenGone, the client
  // has gone.
  void SendPieces(std::span<const uint8_t> Body, bool StopWhenGone);
  // Writes Size bytes of File from its position in pieces, flushing each when FlushEach is
  // set or the response is buffered, until they are sent or the client has gone.
  void SendFilePieces(FileStream& File, int64_t Size, bool FlushEach);
  // Builds into a scratch file named from TempFileName (build is given its name), then sends
  // it as the download Name with its exact Content-Length. The scratch file is removed on
  // every path; a client gone before an entry ends the build, quietly.
  void StreamThroughScratchFile(const ZipString& Name,
                                const std::function<void(const ZipString&)>& build);
  MemoryStream Download(const ZipString& URL);

  bool FAttachment = false;
  ZipString FDirName;
  std::shared_ptr<TFileList> FFileList;
  ZipString FURLPassword;
  ZipString FURLUsername;
  TZipWriter FZipWriter;
  ZipString FPromptName;
  ZipString FHTTPUserAgent;
  TxSortType FDirSortType = TxSortType::stNameAsc;
};

}  // namespace vorlanth
