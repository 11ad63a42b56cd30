// Entries' data compressed in chunks, concurrently, and handed back whole in list order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/bytebuffer.h"
#include "engine/chunkcompressor.h"
#include "engine/orderedworkers.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace vorlanth {

// Fails with EZipError "File too large for a spanned zip file (4 GiB or more): " + source.
[[noreturn]] void FailTooLarge(const ZipString& source);

// The text test on an entry's first bytes: text when none is a control character other than
// LF and CR, or above 127. A tab counts as binary, DEL as text.
bool IsTextData(std::span<const uint8_t> probe);

// Reads entries' data on the calling thread, compresses it in chunks (ChunkCompressor) on
// `threads` workers, and passes each entry, complete, to the writer in the order the entries
// were added. The output does not depend on the number of threads. With one thread every
// entry is compressed and written before Add returns, so that a source is never opened before
// the entries ahead of it are written.
//
// Memory stays bounded: a few chunks per worker are read or compressed at a time; only an
// entry's compressed form is held whole, until it is written.
class CompressionQueue {
 public:
  // Bytes of each entry's beginning kept for the writer's text test.
  static constexpr size_t kProbeBytes = 200;

  struct Entry {
    size_t Index = 0;
    uint32_t Crc = 0;
    uint64_t Size = 0;
    std::span<const uint8_t> Probe;  // the first kProbeBytes bytes, or all when fewer
    // The compressed data: one piece per chunk, to be written one after the other.
    std::span<const std::span<const uint8_t>> Compressed;
    uint64_t CompressedSize = 0;
  };
  using Writer = std::function<void(const Entry&)>;

  // A source larger than sizeLimit bytes fails with FailTooLarge.
  CompressionQueue(unsigned threads, uint64_t sizeLimit, Writer write);
  ~CompressionQueue();
  CompressionQueue(const CompressionQueue&) = delete;
  CompressionQueue& operator=(const CompressionQueue&) = delete;

  // Reads `data` from its position to its end and queues the entry `index`; earlier entries
  // whose compression is complete may be written meanwhile. `source` names the entry in
  // messages. Fails with what reading, compressing or writing throws, FailTooLarge past the
  // size limit; an entry whose Add failed is never written.
  void Add(size_t index, Stream& data, const ZipString& source);
  // Writes every entry queued and complete. After a failure of compressing or writing, the
  // rest is dropped unwritten instead.
  void Finish();

 private:
  struct Job {
    size_t Entry = 0;
    bool First = false;
    bool Last = false;
    ByteBuffer Input;
    size_t InputSize = 0;
    ByteBuffer Output;
    size_t OutputSize = 0;
    uint32_t Crc = 0;
    std::vector<uint8_t> Probe;
  };

  std::unique_ptr<Job> TakeJob();
  void Fill(Job& job, Stream& data);
  void Submit(std::unique_ptr<Job> job);
  // Takes the oldest job back once it is done and adds it to its entry; writes the entry when
  // it was the entry's last chunk.
  void CollectOldest();
  void CollectFinished();

  uint64_t FSizeLimit;
  Writer FWrite;
  size_t FWindow;
  std::vector<std::unique_ptr<Job>> FFree;
  std::deque<std::unique_ptr<Job>> FSubmitted;  // oldest first, as the workers hand them back
  std::optional<size_t> FAbandoned;             // the entry whose Add failed
  bool FFailed = false;
  // The entry being put together from its chunks.
  uint32_t FCrc = 0;
  uint64_t FSize = 0;
  std::vector<uint8_t> FProbe;
  std::vector<ByteBuffer> FChunks;  // the compressed chunks taken from their jobs
  std::vector<std::span<const uint8_t>> FPieces;
  std::vector<std::unique_ptr<ChunkCompressor>> FCompressors;  // one per worker
  // Last, so that its threads are joined before the jobs and compressors they use go.
  OrderedWorkers FWorkers;
};

}  // namespace vorlanth
