// The chunked, concurrent compression of a build's entries.
#include "engine/compressionqueue.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include "engine/zipformat.h"
#include "platform/streamread.h"

namespace vorlanth {

void FailTooLarge(const ZipString& source) {
  throw EZipError(u"File too large for a spanned zip file (4 GiB or more): " + source);
}

bool IsTextData(std::span<const uint8_t> probe) {
  return std::none_of(probe.begin(), probe.end(),
                      [](uint8_t b) { return (b < 32 && b != 10 && b != 13) || b > 127; });
}

// The window bounds how many chunks are read or compressed at once: with 4 threads up to 8 jobs
// are pending; with 0 or 1 thread only 1 is pending, and that job has already run inside Submit.
CompressionQueue::CompressionQueue(unsigned threads, uint64_t sizeLimit, Writer write)
    : FSizeLimit(sizeLimit),
      FWrite(std::move(write)),
      // Two jobs per worker keep every worker busy while the oldest is collected.
      FWindow(threads <= 1 ? 1 : 2 * size_t(threads)),
      FWorkers(threads) {
  // Workers() is at least 1, so even a queue made with 0 threads gets the one compressor that
  // worker number 0 uses.
  for (unsigned i = 0; i < FWorkers.Workers(); ++i)
    FCompressors.push_back(std::make_unique<ChunkCompressor>());
}

CompressionQueue::~CompressionQueue() = default;

// A job taken back from FFree keeps its buffers, so later chunks reuse them; a new job is made
// only when none is free.
std::unique_ptr<CompressionQueue::Job> CompressionQueue::TakeJob() {
  if (FFree.empty()) return std::make_unique<Job>();
  std::unique_ptr<Job> job = std::move(FFree.back());
  FFree.pop_back();
  return job;
}

// Reads up to kChunkSize bytes; a chunk comes back shorter only when the data ends within it.
void CompressionQueue::Fill(Job& job, Stream& data) {
  job.InputSize = size_t(
      ReadFull(data, job.Input.Reserve(ChunkCompressor::kChunkSize), ChunkCompressor::kChunkSize));
}

// Each chunk's follower is read before the chunk is submitted, so that the chunk knows whether it
// is the last. For example, data of exactly 4 MiB gives a full first chunk and an empty follower,
// which goes back to FFree, so the first chunk is the last one. Data of 5 MiB gives a second chunk
// of 1 MiB, which ends the loop.
void CompressionQueue::Add(size_t index, Stream& data, const ZipString& source) {
  try {
    std::unique_ptr<Job> job = TakeJob();
    Fill(*job, data);
    job->Entry = index;
    job->First = true;
    // Only the first chunk carries the probe; it is kept until CollectOldest moves it into FProbe.
    job->Probe.assign(job->Input.Data(), job->Input.Data() + std::min(job->InputSize, kProbeBytes));
    uint64_t size = job->InputSize;
    for (;;) {
      // A chunk is the last one when nothing follows it; only a full chunk can have a follower.
      std::unique_ptr<Job> next;
      if (job->InputSize == ChunkCompressor::kChunkSize) {
        next = TakeJob();
        Fill(*next, data);
        if (next->InputSize == 0) {
          FFree.push_back(std::move(next));
        } else {
          size += next->InputSize;
          if (size > FSizeLimit) FailTooLarge(source);
          next->Entry = index;
          next->First = false;
          next->Probe.clear();
        }
      }
      job->Last = !next;
      Submit(std::move(job));
      if (!next) break;
      job = std::move(next);
    }
    // Entries whose chunks are all done are written now, without waiting for any worker.
    CollectFinished();
  } catch (...) {
    // Chunks of this entry that are already submitted are recycled unwritten when collected.
    FAbandoned = index;
    throw;
  }
}

void CompressionQueue::Submit(std::unique_ptr<Job> job) {
  // Collecting before submitting is what bounds memory: Add blocks here until a pending job is
  // finished.
  while (FWorkers.Pending() >= FWindow)
    CollectOldest();
  // FSubmitted keeps ownership; the worker uses a raw pointer, which stays valid until
  // CollectOldest takes the job after FinishOldest. Both queues grow together here, so their
  // fronts match.
  Job* work = job.get();
  FSubmitted.push_back(std::move(job));
  FWorkers.Submit([this, work](unsigned worker) {
    const std::span<const uint8_t> input(work->Input.Data(), work->InputSize);
    // Each worker uses only its own compressor, so no compressor is shared between threads.
    work->OutputSize = FCompressors[worker]->Compress(input, work->Last, work->Output);
    work->Crc = libdeflate_crc32(0, input.data(), input.size());
  });
}

void CompressionQueue::CollectFinished() {
  while (FWorkers.Pending() > 0 && FWorkers.OldestDone())
    CollectOldest();
}

void CompressionQueue::CollectOldest() {
  // FinishOldest rethrows what the worker threw; the catch then sets FFailed, and later
  // collections drop their jobs.
  std::unique_ptr<Job> job = std::move(FSubmitted.front());
  FSubmitted.pop_front();
  try {
    FWorkers.FinishOldest();
    if (FFailed || job->Entry == FAbandoned) {
      FFree.push_back(std::move(job));
      return;
    }
    if (job->First) {
      FCrc = job->Crc;
      FSize = job->InputSize;
      FProbe.swap(job->Probe);
      FChunks.clear();
      FPieces.clear();
    } else {
      // crc32_combine gives the CRC of the joined data from the CRC so far and this chunk's CRC
      // and length, so chunks can be checksummed apart in the workers.
      FCrc = uint32_t(crc32_combine(FCrc, job->Crc, z_off_t(job->InputSize)));
      FSize += job->InputSize;
    }
    // The pieces point into the output buffers, which must stay alive until FWrite returns.
    FPieces.emplace_back(job->Output.Data(), job->OutputSize);
    // The chunk's buffer goes with the entry; an entry of one chunk, the most common kind,
    // is written from the job's own.
    if (!job->First || !job->Last) FChunks.push_back(std::move(job->Output));
    if (job->Last) {
      uint64_t compressedSize = 0;
      for (std::span<const uint8_t> piece : FPieces)
        compressedSize += piece.size();
      FWrite(Entry{.Index = job->Entry,
                   .Crc = FCrc,
                   .Size = FSize,
                   .Probe = FProbe,
                   .Compressed = FPieces,
                   .CompressedSize = compressedSize});
      FChunks.clear();
    }
  } catch (...) {
    FFailed = true;
    throw;
  }
  // The job is recycled only after the write, so a one-chunk entry's output buffer is still held
  // during FWrite.
  FFree.push_back(std::move(job));
}

void CompressionQueue::Finish() {
  // After a failure, the remaining jobs are waited for and discarded; their own failures are
  // ignored.
  while (FWorkers.Pending() > 0) {
    if (!FFailed) {
      CollectOldest();
      continue;
    }
    try {
      FWorkers.FinishOldest();
    } catch (...) {
      // Dropped with the rest: an earlier failure is the one that counts.
    }
    FSubmitted.pop_front();
  }
}

}  // namespace vorlanth
