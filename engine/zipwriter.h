// The archive engine: TZipWriter builds archives from a list of sources; the reader side is
// declared in zipreader.h and included here, so that this one header is the whole engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/zipformat.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace vorlanth {

class ArchiveOutput;
class Deflater;

// A source beginning with "HTTP://" or "HTTPS://", in any letter case, is fetched over HTTP.
bool IsUrlSource(const ZipString& source);
// A source ending in "\" or "/" is a directory entry: an entry without data.
bool IsDirectorySource(const ZipString& source);

// A root as the writer keeps it: "/" turned into "\", one leading "\" removed and a final "\"
// added (values of zero or one character are kept as given): /docs/2024 becomes docs\2024\.
ZipString NormalizedPathRoot(const ZipString& value);

// Names of volume v (from 1) of a set saved as ZipName, whose last four characters (".zip" is
// expected) are dropped: span sets ZipName001.zip, ...; split sets ZipName.z01, ....
ZipString SpanVolumeName(const ZipString& ZipName, uint16_t volume);
ZipString SplitVolumeName(const ZipString& ZipName, uint16_t volume);

// Builds ZIP archives from local files, directory entries and URLs.
//
// A source is a local file path; a directory path ending in "\" or "/" (an entry without data,
// the way an empty directory is kept); or a URL beginning with "HTTP://" or "HTTPS://" in any
// letter case, fetched with WebRequest. FileList() holds the sources in archive order;
// AltFileList()[i], when present, names source i instead of its own name. Without KeepDirInfo
// a stored name is the part after the last separator or ":"; a name ending in separators keeps
// its last folder and one "/" (/srv/files/reports/ is stored as reports/).
//
// Every output operation rebuilds the whole archive: entries in list order, each deflated
// completely before its local header is written (so no data descriptors), then the central
// directory and the end record. Nothing is checked when a source is added; a missing file or
// an unreachable URL shows only when an archive is built, and the first failing source ends
// the build.
//
// Failures are EZipError with these messages:
//   "Error reading source file: " + source   a local source is missing or cannot be opened
//   "Error reading remote file"              a URL fetch failed
//   "Insufficient memory available to zip the file."
//   "Error creating temporary file."         TempFileName cannot be created, or it names a
//                                            local source or the archive itself (checked
//                                            before anything is written)
//   "Error creating file " + ZipName         WriteZIPFile could not write its output
//   "Incorrect parameters to produce single disk from spanned set"
//   "No folder name to store for " + name    without KeepDirInfo, a directory entry whose
//                                            name is a root ("/", "C:\") or ends in "." or ".."
//   and, with SpanDisk set, a message naming the limit when a count, size or offset would not
//   fit its field: a spanned set holds no ZIP64 records.
//
// A count above 65535, or a size or offset of 4 GiB or more, takes ZIP64 records, only where
// they are needed: an entry's local header carries a ZIP64 extra field with both sizes when
// either is 4 GiB or more; its central header one with each size and the offset that is; the
// ZIP64 end record and its locator come before the end record when the count is above 65535
// or the central directory's size or offset is 4 GiB or more. Such entries need version 4.5.
// Archives within the limits are written without any ZIP64 record.
class TZipWriter {
 public:
  TZipWriter();
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Appends the files of a directory tree to FileList() (names sorted without regard to case,
  // subdirectories scanned where they are met), and each empty directory, ending in "\", when
  // KeepDirInfo is set. What is neither a folder nor a regular file (FIFOs, devices, sockets,
  // dangling links) is left out. Returns the number of sources appended; 0 for a missing
  // directory.
  int32_t AddZipDirectory(const ZipString& DirPath);

  // Builds the archive into the file ZipName. The build goes to a file beside ZipName that
  // replaces it only on success, so a failed build leaves an earlier ZipName as it was. With
  // SpanDisk set the output is then cut into volume files: ZipName minus its last four
  // characters plus 001.zip, 002.zip, ... (a span set), or with SplitArchive .z01, .z02, ...
  // and ZipName for the last volume (a split set).
  void WriteZIPFile(const ZipString& ZipName);

  // Builds the archive into memory and hands it to DataStream (replacing what it held),
  // rewound to 0. The writer keeps no copy.
  void ZipStream(MemoryStream& DataStream);

  // Builds the whole spanned archive into the scratch file ZipName + "$temp$" and writes
  // volume DiskNo (counted from 1) alone into ZipName. The scratch file is removed on every path.
  void WriteZIPFileDisk(const ZipString& ZipName, uint16_t DiskNo);

  // Builds the whole spanned archive into memory and appends volume DiskNo to SpanStream,
  // which is then rewound; on failure SpanStream is left as it was.
  void ZipStreamDisk(uint16_t DiskNo, MemoryStream& SpanStream);

  std::vector<ZipString>& FileList() { return FFileList; }
  const std::vector<ZipString>& FileList() const { return FFileList; }
  std::vector<ZipString>& AltFileList() { return FAltFileList; }
  const std::vector<ZipString>& AltFileList() const { return FAltFileList; }

  bool SpanDisk() const { return FSpanDisk; }
  void SetSpanDisk(bool value) { FSpanDisk = value; }
  // Volume size in bytes.
  uint32_t DiskSize() const { return FDiskSize; }
  void SetDiskSize(uint32_t value) { FDiskSize = value; }
  bool KeepDirInfo() const { return FKeepDirInfo; }
  void SetKeepDirInfo(bool value) { FKeepDirInfo = value; }
  // Volumes of the last build: 1 after every unspanned build, 0 before the first.
  uint16_t DiskCount() const { return FDiskCount; }
  const ZipString& PathRoot() const { return FPathRoot; }
  // Stores NormalizedPathRoot(value).
  void SetPathRoot(const ZipString& value);
  bool SplitArchive() const { return FSplitArchive; }
  void SetSplitArchive(bool value) { FSplitArchive = value; }
  const ZipString& URLUsername() const { return FURLUsername; }
  void SetURLUsername(const ZipString& value) { FURLUsername = value; }
  const ZipString& URLPassword() const { return FURLPassword; }
  void SetURLPassword(const ZipString& value) { FURLPassword = value; }
  const ZipString& HTTPUserAgent() const { return FHTTPUserAgent; }
  void SetHTTPUserAgent(const ZipString& value) { FHTTPUserAgent = value; }
  // Scratch file for each entry's compressed data; empty keeps it in memory.
  const ZipString& TempFileName() const { return FTempFileName; }
  void SetTempFileName(const ZipString& value) { FTempFileName = value; }
  // Threads that compress entries while the calling thread reads sources and writes the
  // archive; 1 (the default) compresses on the calling thread alone. The archive's bytes are
  // the same for every number. Builds through a TempFileName compress on the calling thread.
  unsigned Threads() const { return FThreads; }
  void SetThreads(unsigned value) { FThreads = value; }
  int32_t HTTPTimeout() const { return FHTTPTimeout; }
  void SetHTTPTimeout(int32_t value) { FHTTPTimeout = value; }
  uint32_t Time() const { return FTime; }

  // Volume breaks of the last build: element k is where volume k+1 begins; after a spanned
  // build one more element bounds the last volume.
  const TDiskBreakArray& DiskBreaks() const { return FDiskBreaks; }
  // Start of each central directory header of the last build.
  const TDiskBreakArray& CDRBreaks() const { return FCDRBreaks; }

  // Called before each entry of a build is written (index from 0, count, source); for
  // progress reports.
  std::function<void(size_t index, size_t count, const ZipString& source)> OnEntry;

 private:
  // Fails with "Error creating temporary file." when TempFileName names a local source or
  // ZipName (empty for a build into memory), before anything is written.
  void CheckTempFileName(const ZipString& ZipName) const;
  void BuildArchive(ArchiveOutput& output);
  void CheckUTF8FileNames();
  ZipString NameSource(size_t index) const;
  ZipString StoredName(const ZipString& nameSource) const;
  // What compression made of one entry's data.
  struct EntryData {
    uint32_t Crc = 0;
    uint64_t Size = 0;
    uint64_t CompressedSize = 0;
    std::span<const uint8_t> Probe;  // the data's first bytes, for the text test
  };
  // Entries compressed by libdeflate in chunks, on Threads() threads, held in memory.
  void CompressInChunks(ArchiveOutput& output, TZipPropertyArray& records);
  // Entries compressed by zlib in pieces into the scratch file TempFileName, one at a time.
  void CompressThroughScratchFile(ArchiveOutput& output, TZipPropertyArray& records);
  // The data of a source, positioned at its start: the open file, a URL's body fetched whole,
  // or nothing for a directory entry.
  std::unique_ptr<Stream> OpenSource(const ZipString& source) const;
  // Fills the record and writes the local header with the name; the data follows it.
  void WriteEntryHeader(ArchiveOutput& output, const ZipString& source, TZipRec& record,
                        const ZipString& nameSource, const EntryData& data);
  void WriteCentralHeader(ArchiveOutput& output, const ZipString& source, const TZipRec& record);
  void WriteEndRecord(ArchiveOutput& output, uint64_t centralStart, uint64_t centralEnd);
  void ScanDirectory(const ZipString& directory, int32_t& count,
                     std::vector<FileIdentity>& ancestors);

  // Volume bookkeeping of a spanned build; positions are offsets in the whole output.
  uint64_t LastBreak() const { return FDiskBreaks[FDiskCount - 1]; }
  void BeginVolume(uint64_t start);
  void HeaderBreak(uint64_t headerEnd, TZipRec& record);
  void DataBreak(uint64_t dataEnd);
  void CentralBreak(uint64_t headerEnd, uint64_t headerStart);
  void RequireHeaderFits(uint64_t headerEnd) const;
  // Bounds the last volume by the end of the output.
  void BoundLastVolume(uint64_t outputSize);
  bool HasEntries() const { return !FCDRBreaks.empty(); }
  bool IsSingleVolumeSet() const { return FSpanDisk && FDiskCount == 1 && HasEntries(); }
  void CheckDiskNumber(uint16_t DiskNo) const;
  // The largest size a source may have: a spanned set keeps within 32-bit fields, anything
  // else takes ZIP64 records.
  uint64_t SizeLimit() const { return FSpanDisk ? kMaxSize : UINT64_MAX; }
  void CutVolumes(Stream& built, const ZipString& ZipName);

  bool FSpanDisk = false;
  uint32_t FDiskSize = 0;
  bool FKeepDirInfo = false;
  uint16_t FDiskCount = 0;
  TDiskBreakArray FDiskBreaks;
  TDiskBreakArray FCDRBreaks;
  MemoryStream FOutStream;
  std::vector<ZipString> FFileList;
  std::vector<ZipString> FAltFileList;
  ZipString FPathRoot;
  bool FSplitArchive = false;
  ZipString FURLUsername;
  ZipString FURLPassword;
  ZipString FHTTPUserAgent;
  int32_t FHTTPTimeout = 0;
  ZipString FTempFileName;
  uint32_t FTime = 0;
  bool FUTF8FileNames = false;
  unsigned FThreads = 1;
  // Reused across the entries of builds through a scratch file.
  std::unique_ptr<Deflater> FDeflater;
};

}  // namespace vorlanth

#include "engine/zipreader.h"
