// The archive engine's reading side: TZipReader loads an archive's entry table and writes
// entries out. Include engine/zipwriter.h, which is the whole engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/scratchfile.h"
#include "engine/zipformat.h"
#include "platform/filelock.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "support/bufferedfilestream.h"

namespace vorlanth {

class ArchiveOutput;
class Deflater;
class EntryDecoder;
class TSpannedDataStream;

// Loads ZIP archives from a file or a stream and extracts their entries.
//
// Loading walks the archive forward from its first byte (after an optional spanning signature
// "PK\7\8" or single-volume marker "PK00"): local header, skip its data, next local header,
// until the first central directory header; then it reads the central directory up to the
// signature of the end record or of the ZIP64 end record, neither of which is read. When a
// local header cannot be skipped by its stated size (data descriptor flag, an all-ones size
// that no ZIP64 extra field gives, or a size running past the end) the first "PK\1\2" after
// it is taken as the central directory. Only methods 0 (stored) and 8 (deflated) are walked;
// names and comments are decoded by ReadTextFromStream.
//
// ZIP64: a size, offset or disk number whose 32-bit (16-bit) field holds all ones is taken
// from the header's ZIP64 extra field (ID 0x0001), in local headers while walking and in
// central headers for the table. Without such a field the all-ones value stands as it is.
//
// Load failures are EZipError:
//   "File not found - " + path    ReadFromFile: no such file; the earlier archive stays loaded
//   "Error opening file."         ReadFromFile: the file cannot be opened
//   "Error reading zip file - invalid format."
//   "Error reading zip file - encrypted files are not supported."
//   "Error reading zip file - compression method not supported."
//   "Error reading zip file - unsupported format."   a scan would be needed in spanned mode
//   "Error reading zip file - ZIP64 archives are not supported."   an all-ones size or
//                                 offset in a central header, a ZIP64 end record, or a central
//                                 directory beyond the first 4 GiB
//   "Error reading zip file - central directory not found."   the scan reached the end
//   "Error reading zip file - entries overlap one another (possible zip bomb)."   two entries'
//                                 spans (local header, name, extra field, data) share bytes;
//                                 in a spanned set the volumes count as one run of bytes
//   "Error reading zip file - an entry runs into the central directory."
//   "Error reading zip file."     any other failure: a header, name or comment cut short
// Every failed load other than "File not found" leaves the reader empty: Count() 0, no
// FileAvailable(), no FileName(), no stream.
//
// While the volume list (AddSpannedFile) is not empty, every load runs in spanned mode: an
// archive that would need the scan fails with "Error reading zip file - unsupported format."
//
// A stream given to ReadFromStream stays the caller's; it must stay alive and unchanged while
// the reader may read from it (until the next load or the reader's end), and hold the archive
// from its position 0.
class TZipReader {
 public:
  TZipReader();
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // Opens FileName as a cached read-only stream (read sharing) and loads it.
  void ReadFromFile(const ZipString& FileName);
  // Loads the archive held by FileStream, from its current position (which must be 0). The
  // file of an earlier ReadFromFile is closed.
  void ReadFromStream(Stream& FileStream);

  // Writes entry Index into the folder PathRoot(), under FileName when it is not empty, else
  // under the stored name, and returns the name used with "\" separators, without the root.
  // The root gets one "\" before a name that does not start with one; the target's folder and
  // its missing parents are created; a stored name ending in "/" only creates its folder. An
  // existing target is replaced only once its new content is complete and checked, so a failed
  // extraction leaves it as it was and leaves no partial file. With TempFileName() set, the
  // entry's compressed data is copied into that file first, which is removed afterwards.
  // Failures, EZipError:
  //   "No files available to save."     nothing loaded by ReadFromFile or ReadFromStream
  //   "Index out of range."
  //   "Compression method not supported."
  //   "Invalid file name - " + name     a stored name that is absolute, has a drive prefix,
  //                                     a ".." component or a NUL: it would leave PathRoot()
  //   "Error reading zip file - invalid local header."   no local header at the entry's offset
  //   "Error creating temporary file."   it cannot be created, or it names the archive or the
  //                                     target (checked before anything is written)
  //   "Error creating directory - " + root and name    no folder part, or it cannot be made
  //   "Error creating file."            the target cannot be written, the data is cut short or
  //                                     corrupt
  //   "CRC error - " + stored name      the content differs from the entry's size or CRC-32
  ZipString ExtractFileToDisk(const ZipString& FileName, int32_t Index);
  // ExtractFileToDisk(empty, i) for every entry in order; the first failure ends it.
  void ExtractAllToDisk();
  // ExtractFileToDisk(empty, i) for each of Indexes in order; the first failure in that order
  // ends it, with its message. Folders are looked for or made once per call. With Threads()
  // above 1 (and no TempFileName) entries are inflated and written by that many threads
  // while this one reads the archive; an entry whose target, or a folder on the way to it,
  // is still being written waits for it. Entries after a failing one may then have been
  // written too.
  void ExtractFilesToDisk(std::span<const int32_t> Indexes);
  // Writes entry Index's content into Output from its position, with the checks above. The
  // data cut short fails with the stream's "Stream read error", corrupt deflate data with
  // zlib's text ("data error"); the other messages are those of ExtractFileToDisk.
  void ExtractFileToStream(Stream& Output, int32_t Index);

  // Spanned sets: one archive cut into volume files, read from a list of their names.
  //
  // Appends FileName to the volume list as given (nothing is checked; a name may come twice)
  // and returns its position, which is its volume number counted from 0.
  int32_t AddSpannedFile(const ZipString& FileName);
  // Empties the volume list and clears SpannedFileAvailable(); the table and Count() stay.
  void ClearSpannedFiles();
  const std::vector<ZipString>& SpannedFileList() const { return FSpannedFileList; }
  // Loads the set: walks the volumes in list order as one archive. An entry's data, the
  // central directory and the walk itself may go on from the end of one volume at byte 0 of
  // the next; a header must lie whole inside one volume. Afterwards SpannedFileAvailable()
  // tells whether entries were found, FileAvailable() is false and FileName() empty. Fails with
  //   "Add files to list before reading."   the list is empty
  //   "File not found - " + name            a listed volume is missing
  //   "Error reading file."                 a listed volume cannot be opened
  //   "Error reading zip file - invalid format."   also for a volume listed after the one
  //                                         that holds the end record
  //   "Error reading zip file - a header is split across two volumes."
  //   "Error reading zip file - the volumes end before the archive does."
  //   "Error reading zip file - unsupported format."   an entry with a data descriptor or an
  //                                         all-ones size, which cannot be skipped by its size
  //   and the other load messages above. A failed load leaves the reader empty (the volume
  //   list stays).
  void ReadSpannedZip();
  // Like ExtractFileToDisk, with the entry's data read from its volume (the entry's disk
  // number is its position in the list) and on from byte 0 of each next volume. Failures,
  // EZipError, after those of ExtractFileToDisk's first checks:
  //   "No files available to save."     no set loaded by ReadSpannedZip, or the list emptied
  //   "Error reading source file."      the entry's volume is not in the list or not a file
  //   "Error opening file."             a volume cannot be opened, or the list ends before
  //                                     the entry's data does
  //   "Invalid file."                   the entry's offset lies beyond the end of its volume
  //   "Error reading zip file - invalid local header."
  //   "Error creating temporary file.", "Error creating directory - " + root and name,
  //   "Error creating file."            the target cannot be created or put in place
  //   "CRC error - " + stored name      the content differs from the entry's size or CRC-32
  //   zlib's text ("data error")        corrupt deflate data
  //   the stream's own message          a volume or the target cannot be read or written
  // A failure leaves no partial target and the set loaded.
  ZipString ExtractSpannedFileToDisk(const ZipString& FileName, int32_t Index);
  // ExtractSpannedFileToDisk(empty, i) for every entry in order; the first failure ends it.
  void ExtractAllSpannedToDisk();
  // Writes entry Index's content into Output from its position, with the checks and messages
  // of ExtractSpannedFileToDisk (those about names and targets aside).
  void ExtractSpannedFileToStream(Stream& Output, int32_t Index);

  // Editing the archive file loaded by ReadFromFile. Each edit rebuilds the archive into a
  // replacement file beside it (links followed: the file a link names is edited), loads the
  // result, and only then renames it over the archive, so the archive is at every moment
  // whole, old or new. Kept entries are copied byte for byte, each block measured from the
  // entry's own local header to the end of its data and data descriptor; their central
  // headers are written from the stored values, with the stored name and comment bytes and,
  // as the only extra field, a ZIP64 one holding what does not fit 32 bits where the entry now
  // is (as TZipWriter writes it; a new entry's local header likewise). The ZIP64 end record
  // comes only where the count or the directory does not fit. The new central directory
  // follows the last entry; the archive comment and
  // anything after the end record are dropped. While it runs, an edit holds an exclusive lock
  // on the archive (other editors are refused, readers are not hindered). On success the
  // reader holds the rewritten archive; on any failure the archive file and the reader stay
  // as they were, and no scratch or replacement file is left.
  //
  // Failures, EZipError unless said otherwise, in the order they are tested:
  //   "File not found - " + FileName    AddToFileFromDisk: the source is not an existing file
  //   "Error opening file."             AddToFileFromDisk: the source cannot be opened
  //   "No file available to edit."      nothing loaded by ReadFromFile (delete: or no entries)
  //   "Index out of range."             DeleteFromFile
  //   "The archive only contains one file."    DeleteFromFile
  //   "No file name to store for " + the name given   the stored name would be empty or end
  //                                     in "/" (a name or AltFileName ending in a separator)
  //   "File name too long for a zip file (more than 65535 bytes): " + the name's beginning
  //   "Error creating temporary file."  an append with TempFileName: TempFileName + "~1"
  //   the stream's own error           the source cannot be read
  //   "Error editing zip file - the archive cannot be opened for writing."
  //   "Error editing zip file - the archive is being edited by someone else."
  //   "Error editing zip file - the archive has changed since it was loaded."
  //   "Error editing zip file - the data of " + name + " cannot be measured."   no local header
  //       at the entry's offset, sizes that disagree with the central header, a data
  //       descriptor that does not match, a block that runs into the central directory, or an
  //       entry on another disk
  //   EStreamError                      the replacement cannot be created, written, flushed or
  //                                     renamed (a full disk, a folder we may not write to)
  //   the load messages above           the rebuilt archive does not load

  // Removes entry Index. The kept entries' blocks move up in order from offset 0; anything
  // before the first kept block (a marker, a stub, the removed entry) is not kept.
  void DeleteFromFile(int32_t Index);
  // Appends Stream's content, read from its position to its end, as a new entry deflated at
  // level 6 (zlib's default), whose local header takes the place where the central directory
  // began; everything before that is kept byte for byte. The stored name comes from
  // AltFileName when it is not empty, else from FileName:
  //   KeepDirInfo: a drive ("C:" and the separator after it), a server share ("\\srv\share\")
  //     or the root of an absolute POSIX path is removed, then PathRoot when the rest begins
  //     with it: taken as given (no separator added or removed), ASCII letters compared
  //     without regard to case, "/" and "\" matching each other;
  //   otherwise: the part after the last "\", "/" or ":".
  //   Then every "\" becomes "/", and the leading "/"s of a longer name are dropped.
  // The entry is flagged UTF-8 (bit 11) when this or any earlier name of this reader holds a
  // character outside ASCII. Its time is FileName's last-write time when Stream is a file
  // stream, the current time otherwise; its external attributes are 0. The compressed data is
  // held in memory (libdeflate, in chunks); with TempFileName() set it goes through the file
  // TempFileName() + "~1" instead (zlib, in pieces).
  void AddToFileFromStream(Stream& Stream, const ZipString& FileName, bool KeepDirInfo,
                           const ZipString& PathRoot, const ZipString& AltFileName);
  // Opens the file FileName (read and write sharing) and appends it with AddToFileFromStream.
  void AddToFileFromDisk(const ZipString& FileName, bool KeepDirInfo, const ZipString& PathRoot,
                         const ZipString& AltFileName);
  // Appends every file under the folder DirectoryName, one AddToFileFromDisk each (names
  // sorted without regard to case, subfolders where they are met, links followed but not in
  // cycles). A folder that does not exist, or an empty name, changes nothing and is no error;
  // empty folders add nothing. The first failure ends the walk; files appended before it stay.
  // The files are one batch (AddToFileInBatch).
  void AddToFileFromDirectory(const ZipString& DirectoryName, bool KeepDirInfo,
                              const ZipString& PathRoot);
  // Runs `appends`, calls of the three AddToFile functions above, as one batch: each entry is
  // still appended by its own rewrite, in the order given, with the same checks and messages;
  // but with Threads() above 1 (and no TempFileName) entries are compressed by that many
  // threads while this one reads the next sources and rewrites the archive. The archive comes
  // out the same for every number. A call may fail with the failure of an entry given before
  // it; the first failure in order ends the batch once the entries ahead of it are appended.
  // A source that is the archive itself is read as the entries ahead of it left it. Inside a
  // batch it only runs `appends`.
  void AddToFileInBatch(const std::function<void()>& appends);
  // Called before each file AddToFileFromDisk appends; for progress reports.
  std::function<void(const ZipString& fileName)> OnAddFile;

  // A copy of entry Index's record; "Index out of range." outside 0 .. Count() - 1.
  TZipRec Get_FileProperties(int32_t Index) const;
  TZipRec FileProperties(int32_t Index) const { return Get_FileProperties(Index); }
  int32_t Count() const { return FCount; }

  // Target folder of extraction; "/" and "\" both separate. Stored as given.
  const ZipString& PathRoot() const { return FPathRoot; }
  void SetPathRoot(const ZipString& value) { FPathRoot = value; }
  // Threads that inflate and write entries in ExtractFilesToDisk and ExtractAllToDisk, or
  // compress the entries of a batch of appends; 1 (the default) does everything on the
  // calling thread.
  unsigned Threads() const { return FThreads; }
  void SetThreads(unsigned value) { FThreads = value; }
  // Called before each entry of ExtractFilesToDisk or ExtractAllToDisk is written (position
  // in the list from 0, count, the entry's index); for progress reports.
  std::function<void(size_t position, size_t count, int32_t index)> OnEntry;
  // Scratch file for compressed data during extraction and appends; empty works in memory.
  const ZipString& TempFileName() const { return FTempFileName; }
  void SetTempFileName(const ZipString& value) { FTempFileName = value; }
  // An archive loaded by ReadFromFile or ReadFromStream holds at least one entry.
  bool FileAvailable() const { return FFileAvailable; }
  bool SpannedFileAvailable() const { return FSpannedFileAvailable; }
  // The path given to the last successful ReadFromFile; empty after any other load.
  const ZipString& FileName() const { return FFileName; }
  // Some loaded name or comment holds a character outside ASCII, or a walked local header has
  // flag bit 11. Never cleared.
  bool UTF8FileNames() const { return FUTF8FileNames; }

  // Reads exactly count bytes and decodes them as UTF-8 (a leading byte-order mark dropped);
  // bytes that are not well-formed UTF-8, or a byte-order mark alone, are decoded as
  // Windows-1252 instead. Fails with the
  // stream's "Stream read error" when the stream ends first.
  static ZipString ReadTextFromStream(Stream& stream, uint32_t count);
  // The decoding of ReadTextFromStream, of bytes already read.
  static ZipString DecodeStoredText(const std::string& bytes);

 private:
  // How a walk over local headers ended.
  enum class WalkEnd { CentralDirectory, Scan, VolumeEnd };
  // Where the walk of a spanned set goes on when the next volume is read.
  enum class WalkResume {
    Start,          // a fresh archive: optional marker, then a local header
    EntryData,      // inside an entry's data: SpannedAmountRead of ACompressedSize are passed
    NextRecord,     // a local or central header (the last volume ended after an entry's data)
    CentralHeader,  // a central header or the end record
    Finished,       // the end record was read: no volume may follow
  };
  // Where an extraction target goes: the name returned and the path written.
  struct ExtractTarget {
    ZipString Name;
    ZipString Path;
  };

  void ClearTable();
  // Back to the empty state: no table, no stream, nothing available.
  void Unload();
  // Runs the parser; a failed load leaves the reader empty and the failure passes on.
  void LoadEntries();
  // Walks FStream from its position. In a volume of a spanned set (inVolume) the walk may
  // stop at the volume's end, leaving FWalkResume for the next volume.
  void ReadZipEntries(bool inVolume = false);
  uint32_t ReadSignature();
  // In a volume walk: fails unless `bytes` more of a header lie inside the volume.
  void RequireInVolume(int64_t streamSize, int64_t bytes);
  // In a volume walk: the volume ends exactly here; the walk resumes in the next one at `next`.
  bool StopsAtVolumeEnd(int64_t streamSize, WalkResume next);
  WalkEnd WalkLocalHeaders(int64_t streamSize);
  void ScanForCentralDirectory();
  // Reads central headers, the first one's signature read, up to the end record's signature
  // (FWalkResume Finished) or, in a volume walk, the volume's end (CentralHeader).
  void ReadCentralDirectory(int64_t streamSize, bool scanned);
  // Takes the sizes, offset and disk number whose header fields hold all ones from the ZIP64
  // extra field, when there is one.
  static void ApplyZip64Extra(const CentralHeader& header, std::span<const uint8_t> extra,
                              TZipRec& record);
  // Refuses a loaded table whose entries' spans (local header, name, extra field, data)
  // overlap or run into the central directory.
  void CheckEntrySpans();

  static std::string ReadBytes(Stream& stream, uint32_t count);

  // Editing.
  struct EntryBlock {
    uint64_t Start = 0;
    uint64_t Length = 0;
  };
  // Where entry `record`'s local header, data and data descriptor lie in FStream.
  EntryBlock MeasureEntryBlock(const TZipRec& record);
  // Locks the archive, checks it is the file loaded, writes the new archive with `build`,
  // loads it and puts it in place of the archive; the reader then holds it.
  void RewriteArchive(const std::function<void(ArchiveOutput& output)>& build);
  // An entry of a batch of appends: its record, but for the values of its data and place.
  struct PendingAppend {
    TZipRec Record;
    ZipString Source;  // names the entry in messages
    bool NonAsciiName = false;
  };
  struct AppendBatch;
  // Appends the entry with the data `writeData` writes, compressedSize bytes, by a rewrite.
  void AppendEntry(PendingAppend& entry, uint64_t compressedSize,
                   const std::function<void(ArchiveOutput& output)>& writeData);
  void WriteCentralDirectory(ArchiveOutput& output, const TZipPropertyArray& records);
  void AddDirectory(const ZipString& directory, bool KeepDirInfo, const ZipString& PathRoot,
                    std::vector<FileIdentity>& ancestors);

  // Extraction.
  // "No files available to save." unless `available`, then the index and method checks.
  void CheckExtractable(int32_t Index, bool available) const;
  // "Error creating temporary file." when TempFileName names the loaded archive file, a
  // volume of the set, or the extraction target (empty: none).
  void CheckTempFileName(const ZipString& target) const;
  // After CheckTempFileName(target), the scratch file TempFileName() names, if it names one.
  std::optional<TScratchFile> OpenScratchFile(const ZipString& target) const;
  // The name and path an entry is written to under PathRoot(); FileName overrides the stored
  // name. Refuses a stored name that would leave the root.
  ExtractTarget TargetFor(const ZipString& FileName, const TZipRec& record) const;
  using FolderSet = std::unordered_set<ZipString>;
  // Creates the target's folder and, unless the entry is a folder entry, has `writeContent`
  // fill a file that takes the target's place only once complete (a new target is written
  // under its own name): a failure leaves the target as it was. Failures of the target file
  // itself are "Error creating file."; those of writeContent pass on (after the file is
  // removed). A folder in `known` is taken to exist; one made or found is added.
  void WriteExtractTarget(const ExtractTarget& target,
                          const std::function<void(Stream& output)>& writeContent,
                          FolderSet* known = nullptr);
  // The two halves of WriteExtractTarget. MakeFolder tells whether the entry is a folder
  // entry, which needs no file.
  bool MakeFolder(const ExtractTarget& target, FolderSet* known);
  void WriteTargetFile(const ExtractTarget& target,
                       const std::function<void(Stream& output)>& writeContent);
  ZipString ExtractToDisk(const ZipString& FileName, int32_t Index, FolderSet* known);
  void ExtractConcurrently(std::span<const int32_t> indexes, FolderSet& known);
  // Reads the local header at the entry's offset in `stream`; the position of the entry's
  // first data byte.
  static int64_t LocateEntryData(Stream& stream, const TZipRec& record);
  // Writes the content of the entry whose data starts at dataStart, through scratch when given.
  void DecodeEntry(const TZipRec& record, int64_t dataStart, Stream& target, FileStream* scratch);
  // Decodes the entry from `data`, positioned at its first byte, through scratch when given.
  void DecodeFrom(Stream& data, const TZipRec& record, Stream& target, FileStream* scratch);
  EntryDecoder& Decoder();
  // Opens the volume that holds the entry and positions a stream at its data, which reads on
  // into the next volumes. Releases the volume the load left open.
  std::unique_ptr<TSpannedDataStream> OpenSpannedEntry(const TZipRec& record);

  TZipPropertyArray ZippedFiles;
  Stream* FStream = nullptr;
  std::unique_ptr<TReadOnlyCachedFileStream> InputFileStream;
  ZipString FTempFileName;
  int32_t FCount = 0;
  ZipString FPathRoot;
  // Volume files of a spanned set; while not empty every load runs in spanned mode.
  std::vector<ZipString> FSpannedFileList;
  // Walk state carried from one volume to the next.
  WalkResume FWalkResume = WalkResume::Start;
  uint64_t SpannedAmountRead = 0;
  uint64_t ACompressedSize = 0;
  // The extra-field length of the last local header walked, for ExtraFieldLengthLocal.
  uint16_t FLastLocalExtraLength = 0;
  bool FWalkInVolume = false;
  // A local header the walk met, as a position in the whole archive (a spanned set's volumes
  // one after another), and its length with name and extra field; in file order.
  struct WalkedHeader {
    int64_t Start;
    uint32_t Length;
  };
  std::vector<WalkedHeader> FWalkedHeaders;
  // Where the stream being walked begins in the whole archive: the sizes of earlier volumes.
  int64_t FVolumeStart = 0;
  // After ReadSpannedZip: where each listed volume begins, and the end of the last one.
  std::vector<int64_t> FVolumeStarts;
  // Where the central directory begins in the whole archive.
  int64_t FCentralStart = 0;
  bool FFileAvailable = false;
  bool FSpannedFileAvailable = false;
  ZipString FFileName;
  uint64_t CDSOffset = 0;
  bool FUTF8FileNames = false;
  std::unique_ptr<EntryDecoder> FDecoder;
  unsigned FThreads = 1;
  // The archive file as ReadFromFile opened it, so that an edit notices a change since.
  std::optional<FileVersion> FLoadedVersion;
  std::unique_ptr<Deflater> FDeflater;
  AppendBatch* FBatch = nullptr;  // the batch of appends running, if any
};

}  // namespace vorlanth
