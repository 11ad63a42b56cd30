// One build of TZipWriter: entries, central directory, end record, and the volume breaks of a
// spanned output.
#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "engine/archiveoutput.h"
#include "engine/compressionqueue.h"
#include "engine/deflater.h"
#include "engine/scratchfile.h"
#include "engine/zipwriter.h"
#include "platform/files.h"
#include "support/webprocs.h"

namespace vorlanth {

namespace {

constexpr size_t kReadPiece = 65536;

std::u16string ByteCount(uint64_t value) {
  return DecimalText(int64_t(value));
}

const char* const kOutOfMemory = "Insufficient memory available to zip the file.";

}  // namespace

// Each build starts from empty break lists and one volume, so a writer can build again. In a
// spanned build, FDiskBreaks[k] is the output offset where volume k+1 begins, so the first entry
// is 0. Disk numbers in TZipRec start at 1 and are stored in headers minus one.
void TZipWriter::BuildArchive(ArchiveOutput& output) {
  FDiskBreaks.clear();
  FCDRBreaks.clear();
  FOutStream.Clear();
  FDiskCount = 1;
  if (FSpanDisk) FDiskBreaks.push_back(0);
  output.SetLimit(SizeLimit());

  uint64_t centralStart = 0;
  uint64_t centralEnd = 0;
  // With no sources, centralStart and centralEnd stay 0 and only the end record is written.
  if (!FFileList.empty()) {
    // A spanned set keeps to the fields' own limits; any other archive takes ZIP64 records.
    if (FSpanDisk && FFileList.size() > kMaxEntries) {
      throw EZipError(u"Too many entries for a spanned zip file: " + ByteCount(FFileList.size()) +
                      u" sources, at most 65535.");
    }
    CheckUTF8FileNames();
    TZipPropertyArray records(FFileList.size());
    // The spanning signature goes first, so the first local header of volume 1 lies at offset 4.
    if (FSpanDisk) {
      uint8_t signature[4];
      Put32(signature, kSpanningSignature);
      output.Write(signature, sizeof signature);
    }
    // An empty TempFileName compresses through the in-memory queue. Otherwise each entry is
    // deflated in turn into the scratch file, which bounds memory to one piece at a time.
    if (FTempFileName.empty()) {
      CompressInChunks(output, records);
    } else {
      CompressThroughScratchFile(output, records);
    }
    // The central directory follows the last entry's data. Its headers are in FFileList order, the
    // same order as records.
    centralStart = output.Position();
    for (size_t i = 0; i < FFileList.size(); ++i) {
      WriteCentralHeader(output, FFileList[i], records[i]);
    }
    centralEnd = output.Position();
  }
  // The end record is written even for an empty list.
  WriteEndRecord(output, centralStart, centralEnd);
  output.Flush();
  FOutStream.SetPosition(0);
}

void TZipWriter::CompressInChunks(ArchiveOutput& output, TZipPropertyArray& records) {
  // The callback receives finished entries, so the header can carry the final CRC and sizes.
  // DataBreak runs after the data so that volume breaks cover it.
  CompressionQueue queue(FThreads, SizeLimit(), [&](const CompressionQueue::Entry& entry) {
    const EntryData data{entry.Crc, entry.Size, entry.CompressedSize, entry.Probe};
    WriteEntryHeader(output, FFileList[entry.Index], records[entry.Index], NameSource(entry.Index),
                     data);
    output.Reserve(entry.CompressedSize);
    for (std::span<const uint8_t> piece : entry.Compressed)
      output.Write(piece.data(), piece.size());
    if (FSpanDisk) DataBreak(output.Position());
  });
  // The inner handler finishes the queue and rethrows. The outer handler turns std::bad_alloc into
  // EZipError, including one raised by Finish.
  try {
    try {
      for (size_t i = 0; i < FFileList.size(); ++i) {
        if (OnEntry) OnEntry(i, FFileList.size(), FFileList[i]);
        std::unique_ptr<Stream> data = OpenSource(FFileList[i]);
        queue.Add(i, *data, FFileList[i]);
      }
    } catch (...) {
      // The entries ahead of the failing one are still written, in order.
      queue.Finish();
      throw;
    }
    queue.Finish();
  } catch (const std::bad_alloc&) {
    throw EZipError(kOutOfMemory);
  }
}

void TZipWriter::CompressThroughScratchFile(ArchiveOutput& output, TZipPropertyArray& records) {
  // One Deflater is kept on the writer and reused for every entry and build.
  if (!FDeflater) FDeflater = std::make_unique<Deflater>();
  for (size_t i = 0; i < FFileList.size(); ++i) {
    const ZipString& source = FFileList[i];
    if (OnEntry) OnEntry(i, FFileList.size(), source);
    TScratchFile scratch(FTempFileName);
    std::unique_ptr<Stream> data = OpenSource(source);
    // Compress completely first, so that the local header carries the final CRC and sizes.
    EntryData entry;
    std::vector<uint8_t> probe;
    try {
      std::vector<uint8_t> piece(kReadPiece);
      FDeflater->Begin(scratch.File());
      while (int64_t n = data->Read(piece.data(), int64_t(piece.size()))) {
        entry.Size += uint64_t(n);
        // The uncompressed size is checked while reading, so an oversized source stops at the
        // first piece that passes SizeLimit rather than after compression.
        if (entry.Size > SizeLimit()) FailTooLarge(source);
        entry.Crc = libdeflate_crc32(entry.Crc, piece.data(), size_t(n));
        // Probe collects only the first kProbeBytes bytes for IsTextData. If kProbeBytes -
        // probe.size() is smaller than n, only that many bytes of the piece are copied.
        if (probe.size() < CompressionQueue::kProbeBytes) {
          probe.insert(probe.end(), piece.begin(),
                       piece.begin() + std::min<int64_t>(n, int64_t(CompressionQueue::kProbeBytes -
                                                                    probe.size())));
        }
        FDeflater->Write(piece.data(), size_t(n));
      }
      FDeflater->Finish();
    } catch (const std::bad_alloc&) {
      throw EZipError(kOutOfMemory);
    }
    // After Finish, the scratch file's size is the compressed size.
    entry.CompressedSize = uint64_t(scratch.File().Size());
    entry.Probe = probe;
    WriteEntryHeader(output, source, records[i], NameSource(i), entry);
    // The scratch file is rewound so its data can be copied right after the header just written.
    scratch.File().SetPosition(0);
    output.CopyFrom(scratch.File(), entry.CompressedSize);
    if (FSpanDisk) DataBreak(output.Position());
  }
}

std::unique_ptr<Stream> TZipWriter::OpenSource(const ZipString& source) const {
  // A URL source is fetched whole into memory. Any exception or incomplete fetch becomes "Error
  // reading remote file".
  if (IsUrlSource(source)) {
    auto fetched = std::make_unique<MemoryStream>();
    bool fetchedWhole = false;
    try {
      ZipString contentType;
      int32_t status = 0;
      fetchedWhole = WebRequest(Trim(source), FURLUsername, FURLPassword, FHTTPUserAgent, *fetched,
                                contentType, status, FHTTPTimeout, false, TRequestMethod::rmGet);
    } catch (...) {
      fetchedWhole = false;
    }
    if (!fetchedWhole) throw EZipError("Error reading remote file");
    // The fetch leaves the stream at its end; rewinding lets reading start at byte 0.
    fetched->SetPosition(0);
    return fetched;
  }
  // A directory entry's data is empty.
  if (IsDirectorySource(source)) return std::make_unique<MemoryStream>();
  const ZipString unreadable = u"Error reading source file: " + source;
  if (!IsExistingFile(source)) throw EZipError(unreadable);
  std::unique_ptr<FileStream> file;
  try {
    file = std::make_unique<FileStream>(source, FileMode::OpenRead, ShareMode::DenyNone);
  } catch (const EStreamError&) {
    throw EZipError(unreadable);
  }
  // A file is measured before any byte is read, so an oversized file fails without being
  // compressed.
  if (uint64_t(file->Size()) > SizeLimit()) FailTooLarge(source);
  return file;
}

void TZipWriter::WriteEntryHeader(ArchiveOutput& output, const ZipString& source, TZipRec& record,
                                  const ZipString& nameSource, const EntryData& data) {
  if (data.CompressedSize > SizeLimit()) FailTooLarge(source);
  const ZipString name = StoredName(nameSource);
  const std::string nameBytes = ToUtf8(name);
  // The UTF-8 name length must fit the 16-bit FileNameLength. The message quotes at most 80
  // characters of the name.
  if (nameBytes.size() > kMaxNameBytes) {
    throw EZipError(u"File name too long for a zip file (more than 65535 bytes): " +
                    name.substr(0, 80) + u"...");
  }

  // Sources start with the current time. A non-URL source takes its file's time instead.
  DosDateTime stamp = CurrentDosDateTime();
  if (!IsUrlSource(source)) GetFileDosDateTime(source, stamp.Time, stamp.Date);
  record.FileName = name;
  // The offset is taken before the header is written, so it points at the header's signature.
  record.Offset = output.Position();
  record.ModTime = stamp.Time;
  record.ModDate = stamp.Date;
  record.CRC = data.Crc;
  record.CompressedSize = data.CompressedSize;
  record.UncompressedSize = data.Size;
  record.VersionNeeded = NewEntryVersionNeeded(record);
  record.VersionMadeBy = kVersionMadeBy;
  record.BitFlag = FUTF8FileNames ? kFlagUtf8 : 0;
  record.CompressionMethod = kMethodDeflated;
  record.FileNameLength = uint16_t(nameBytes.size());
  record.InternalAttr = IsTextData(data.Probe) ? 1 : 0;

  uint8_t bytes[LocalHeader::kSize];
  LocalHeader::For(record).Serialize(bytes);
  output.Write(bytes, sizeof bytes);
  output.Write(nameBytes.data(), nameBytes.size());
  const std::vector<uint8_t> zip64 = LocalZip64(record).Serialize();
  output.Write(zip64.data(), zip64.size());
  // Without spanning, every entry is on disk 1. With spanning, HeaderBreak may start a new volume
  // at this header and sets Disk.
  if (FSpanDisk) {
    HeaderBreak(output.Position(), record);
  } else {
    record.Disk = 1;
  }
}

void TZipWriter::WriteCentralHeader(ArchiveOutput& output, const ZipString& source,
                                    const TZipRec& record) {
  const uint64_t headerStart = output.Position();
  // Spanned offsets are relative to the volume start. For example, breaks {0, 1000} and Offset
  // 1500 on disk 2 give 500. Disk 1 begins at 0, so its offsets stay as they are.
  const uint64_t offset =
      FSpanDisk && record.Disk > 1 ? record.Offset - FDiskBreaks[record.Disk - 1] : record.Offset;
  CentralHeader header = CentralHeader::For(record, offset);
  header.DiskNumberStart = uint16_t(record.Disk - 1);
  if (IsUrlSource(source)) {
    header.ExternalAttr = kUrlExternalAttributes;
  } else {
    // A source removed during the build keeps the attributes of its kind.
    header.ExternalAttr =
        GetFileAttributes(source).value_or(IsDirectorySource(source) ? faDirectory : faArchive);
  }
  uint8_t bytes[CentralHeader::kSize];
  header.Serialize(bytes);
  output.Write(bytes, sizeof bytes);
  const std::string nameBytes = ToUtf8(record.FileName);
  output.Write(nameBytes.data(), nameBytes.size());
  const std::vector<uint8_t> zip64 = CentralZip64(record, offset).Serialize();
  output.Write(zip64.data(), zip64.size());
  // The header's start is recorded whether or not the build is spanned. Its count becomes the end
  // record's total.
  if (FSpanDisk) CentralBreak(output.Position(), headerStart);
  FCDRBreaks.push_back(headerStart);
}

void TZipWriter::WriteEndRecord(ArchiveOutput& output, uint64_t centralStart, uint64_t centralEnd) {
  // Archives that are not spanned, and empty ones, use EndRecords, which is given the count and
  // the bounds of the central directory.
  if (!FSpanDisk || !HasEntries()) {
    const std::vector<uint8_t> bytes = EndRecords(FCDRBreaks.size(), centralStart, centralEnd);
    output.Write(bytes.data(), bytes.size());
    return;
  }
  // A spanned set's fields count per volume; the set keeps within them (SizeLimit).
  BoundLastVolume(centralEnd);
  // The volume holding the first central header; one that begins exactly at a break belongs
  // to the volume that break begins.
  uint16_t startVolume = FDiskCount;
  // This walks back from the last volume. With breaks {0, 1000, 2000}, a centralStart of 1500
  // gives volume 2, and one of 2000 gives volume 3. FDiskBreaks[0] is 0, so the loop stops at
  // volume 1 at the latest.
  while (FDiskBreaks[startVolume - 1] > centralStart)
    --startVolume;
  const uint64_t lastBreak = LastBreak();
  EndRecord end;
  // The 16-bit casts hold because BuildArchive rejected spanned builds above kMaxEntries, and
  // BeginVolume caps FDiskCount.
  end.TotalRecords = uint16_t(FCDRBreaks.size());
  end.ThisDisk = uint16_t(FDiskCount - 1);
  end.CentralDirectoryDisk = uint16_t(startVolume - 1);
  end.RecordsOnThisDisk = uint16_t(std::count_if(
      FCDRBreaks.begin(), FCDRBreaks.end(), [lastBreak](uint64_t p) { return p >= lastBreak; }));
  end.CentralDirectorySize = uint32_t(centralEnd - centralStart);
  // The offset is counted from the start of the volume that holds the first central header.
  end.CentralDirectoryOffset = uint32_t(centralStart - FDiskBreaks[startVolume - 1]);
  uint8_t bytes[EndRecord::kSize];
  end.Serialize(bytes);
  output.Write(bytes, sizeof bytes);
}

void TZipWriter::BeginVolume(uint64_t start) {
  // This keeps FDiskCount at 65535 or less, so FDiskCount - 1 fits the 16-bit disk fields.
  if (FDiskCount == 0xFFFF) {
    throw EZipError(
        "Too many volumes for a zip file: more than 65535. Choose a larger volume size.");
  }
  ++FDiskCount;
  FDiskBreaks.push_back(start);
}

void TZipWriter::RequireHeaderFits(uint64_t headerEnd) const {
  // A header may not be split across volumes. If it is longer than FDiskSize even from the last
  // break, no volume size can hold it.
  if (headerEnd - LastBreak() > FDiskSize) {
    throw EZipError(u"The volume size of " + ByteCount(FDiskSize) +
                    u" bytes is too small for the archive: a header of " +
                    ByteCount(headerEnd - LastBreak()) +
                    u" bytes with its name cannot be kept within one volume.");
  }
}

void TZipWriter::HeaderBreak(uint64_t headerEnd, TZipRec& record) {
  // The new volume begins at the header's own offset. For example, with FDiskSize 1000 and a
  // header spanning 950 to 1030, a volume starts at 950, and 1030 - 950 = 80 fits.
  if (headerEnd - LastBreak() > FDiskSize) BeginVolume(record.Offset);
  RequireHeaderFits(headerEnd);
  record.Disk = FDiskCount;
}

void TZipWriter::DataBreak(uint64_t dataEnd) {
  // Data may cross volumes, so breaks fall every FDiskSize bytes. For example, with the last break
  // at 950, FDiskSize 1000 and data ending at 3200, breaks fall at 1950 and 2950, and 3200 - 2950
  // = 250 ends the loop.
  while (dataEnd - LastBreak() > FDiskSize)
    BeginVolume(LastBreak() + FDiskSize);
}

void TZipWriter::CentralBreak(uint64_t headerEnd, uint64_t headerStart) {
  // A central header moves whole to a new volume that starts at the header, like a local header.
  if (headerEnd - LastBreak() > FDiskSize) BeginVolume(headerStart);
  RequireHeaderFits(headerEnd);
}

void TZipWriter::BoundLastVolume(uint64_t outputSize) {
  // FDiskBreaks holds FDiskCount starts: the initial 0 plus one for each BeginVolume. Resizing
  // adds one slot for the end.
  FDiskBreaks.resize(size_t(FDiskCount) + 1);
  FDiskBreaks[FDiskCount] = outputSize;
}

}  // namespace vorlanth
