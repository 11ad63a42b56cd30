// StreamFile of one large file into a response that drops the bytes: the process's memory
// before and at its peak while streaming, and the time taken.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>

#include "objects/makezip.h"

namespace {

using vorlanth::ZipString;

// A buffered response that sends nowhere: it only counts.
class DroppingResponse : public vorlanth::IResponse {
 public:
  void SetContentType(const ZipString&) override {}
  void AddHeader(const ZipString&, const ZipString&) override {}
  void BinaryWrite(std::span<const uint8_t> bytes) override {
    Bytes += bytes.size();
    ++Writes;
  }
  bool Buffer() override { return true; }
  void Flush() override {}
  bool IsClientConnected() override { return true; }

  uint64_t Bytes = 0;
  uint64_t Writes = 0;
};

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts the peak (VmHWM) again from the present size.
void ResetPeak() {
  const int file = open("/proc/self/clear_refs", O_WRONLY);
  if (file >= 0) {
    (void)!write(file, "5", 1);
    close(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: streamfile_bench FILE\n");
    return 2;
  }
  vorlanth::TMakeZip zip;
  DroppingResponse response;
  const long before = StatusKiB("VmRSS");
  ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  {
    vorlanth::TObjectContextScope request({nullptr, nullptr, &response});
    zip.StreamFile(vorlanth::FromUtf8(argv[1]));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = StatusKiB("VmHWM");
  std::printf("streamed %llu bytes in %llu writes, %.2f s (%.0f MB/s)\n",
              static_cast<unsigned long long>(response.Bytes),
              static_cast<unsigned long long>(response.Writes), seconds,
              double(response.Bytes) / 1e6 / seconds);
  std::printf("resident before %ld KiB, peak while streaming %ld KiB, growth %ld KiB\n", before,
              peak, peak - before);
  return 0;
}
