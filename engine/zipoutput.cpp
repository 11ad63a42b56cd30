// TZipWriter's outputs: a file or memory, whole, cut into volume files, or one volume alone.
#include <algorithm>

#include "engine/archiveoutput.h"
#include "engine/zipwriter.h"
#include "platform/files.h"
#include "platform/replacementfile.h"

namespace vorlanth {

namespace {

constexpr int64_t kCopyPiece = 65536;

ZipString VolumeBase(const ZipString& ZipName) {
  return ZipName.size() > 4 ? ZipName.substr(0, ZipName.size() - 4) : ZipString();
}

void WriteSingleVolumeMarker(Stream& stream) {
  uint8_t marker[4];
  Put32(marker, kSingleVolumeMarker);
  stream.SetPosition(0);
  stream.WriteBuffer(marker, sizeof marker);
}

// Copies [begin, end) of `source` into `target`.
void CopyRange(Stream& source, uint64_t begin, uint64_t end, Stream& target) {
  source.SetPosition(int64_t(begin));
  target.CopyFrom(source, int64_t(end - begin), kCopyPiece);
}

// Runs one of the writer's file outputs. Every failure that is not already the engine's own is
// reported here, and only here, as "Error creating file " + ZipName.
template <class Action>
void CreatingFile(const ZipString& ZipName, Action&& action) {
  try {
    action();
  } catch (const EZipError&) {
    throw;
  } catch (const std::exception&) {
    throw EZipError(u"Error creating file " + ZipName);
  }
}

}  // namespace

ZipString SpanVolumeName(const ZipString& ZipName, uint16_t volume) {
  return VolumeBase(ZipName) + DecimalText(volume, 3) + u".zip";
}

ZipString SplitVolumeName(const ZipString& ZipName, uint16_t volume) {
  return VolumeBase(ZipName) + u".z" + DecimalText(volume, 2);
}

void TZipWriter::WriteZIPFile(const ZipString& ZipName) {
  CheckTempFileName(ZipName);
  CreatingFile(ZipName, [&] {
    // Built beside the target, which it replaces only once it is whole; the build of a set of
    // several volumes is only their source and goes when they are written.
    TReplacementFile building(ZipName);
    FileArchiveOutput output(building.File());
    BuildArchive(output);
    if (FSpanDisk && FDiskCount > 1) {
      CutVolumes(building.File(), ZipName);
      return;
    }
    if (IsSingleVolumeSet()) WriteSingleVolumeMarker(building.File());
    building.Commit();
  });
}

void TZipWriter::CutVolumes(Stream& built, const ZipString& ZipName) {
  BoundLastVolume(uint64_t(built.Size()));
  for (uint16_t v = 1; v <= FDiskCount; ++v) {
    // The last volume of a split set, which holds the central directory, carries the archive's
    // own name.
    const ZipString name = !FSplitArchive    ? SpanVolumeName(ZipName, v)
                           : v == FDiskCount ? ZipName
                                             : SplitVolumeName(ZipName, v);
    TReplacementFile volume(name);
    CopyRange(built, FDiskBreaks[v - 1], FDiskBreaks[v], volume.File());
    volume.Commit();
  }
  if (!FSplitArchive) DeleteFile(ZipName);
}

void TZipWriter::ZipStream(MemoryStream& DataStream) {
  CheckTempFileName(ZipString());
  MemoryArchiveOutput output(FOutStream);
  BuildArchive(output);
  // Handed over, not copied, so that the archive is held once.
  DataStream.Clear();
  DataStream.Bytes().swap(FOutStream.Bytes());
  DataStream.SetPosition(0);
}

void TZipWriter::CheckDiskNumber(uint16_t DiskNo) const {
  if (!FSpanDisk || DiskNo == 0 || DiskNo > FDiskCount) {
    throw EZipError("Incorrect parameters to produce single disk from spanned set");
  }
}

void TZipWriter::WriteZIPFileDisk(const ZipString& ZipName, uint16_t DiskNo) {
  CheckTempFileName(ZipName);
  CreatingFile(ZipName, [&] {
    const ZipString scratchName = ZipName + u"$temp$";
    FileStream scratch(scratchName, FileMode::Create, ShareMode::Exclusive);
    FileRemover removeScratch(scratchName);
    FileArchiveOutput output(scratch);
    BuildArchive(output);
    CheckDiskNumber(DiskNo);
    BoundLastVolume(uint64_t(scratch.Size()));
    TReplacementFile volume(ZipName);
    CopyRange(scratch, FDiskBreaks[DiskNo - 1], FDiskBreaks[DiskNo], volume.File());
    if (DiskNo == 1 && IsSingleVolumeSet()) WriteSingleVolumeMarker(volume.File());
    volume.Commit();
  });
}

void TZipWriter::ZipStreamDisk(uint16_t DiskNo, MemoryStream& SpanStream) {
  CheckTempFileName(ZipString());
  MemoryArchiveOutput output(FOutStream);
  BuildArchive(output);
  CheckDiskNumber(DiskNo);
  BoundLastVolume(uint64_t(FOutStream.Size()));

  const size_t begin = size_t(FDiskBreaks[DiskNo - 1]);
  const size_t end = size_t(FDiskBreaks[DiskNo]);
  SpanStream.Seek(0, SeekOrigin::End);
  const int64_t start = SpanStream.Position();
  SpanStream.WriteBuffer(FOutStream.Data() + begin, end - begin);
  if (DiskNo == 1 && IsSingleVolumeSet()) {
    uint8_t marker[4];
    Put32(marker, kSingleVolumeMarker);
    SpanStream.SetPosition(start);
    SpanStream.WriteBuffer(marker, sizeof marker);
  }
  SpanStream.SetPosition(0);
}

}  // namespace vorlanth
