// The limits a ZIP tool works within, measured inside one process over a tree of files: the
// compression libraries' own deflate and inflate over the files in memory, and reading them.
//
//   limits deflate-zlib DIR        zlib level 6, one raw stream per file, output discarded
//   limits deflate-libdeflate DIR  libdeflate level 6, each file whole
//   limits inflate-zlib DIR        each file deflated first (untimed), then inflated by zlib
//   limits inflate-libdeflate DIR  the same, inflated by libdeflate
//   limits read DIR                every file read once, nothing else
//
// Prints the seconds the measured part took. Files are loaded before the clock starts,
// except by `read`.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::filesystem::path> FilesUnder(const char* folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const Bytef* In(const std::string& data) {
  return reinterpret_cast<const Bytef*>(data.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: limits MODE DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::vector<std::filesystem::path> files = FilesUnder(argv[2]);
  if (mode == "read") {
    const auto start = Clock::now();
    std::vector<char> buffer(1 << 20);
    for (const auto& path : files) {
      std::FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) continue;
      while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
      }
      std::fclose(file);
    }
    std::printf("%.4f\n", Since(start));
    return 0;
  }

  std::vector<std::string> data;
  for (const auto& path : files)
    data.push_back(Load(path));
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out;
  double seconds = 0;
  if (mode == "deflate-zlib") {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const auto start = Clock::now();
    for (const std::string& file : data) {
      deflateReset(&z);
      out.resize(deflateBound(&z, uLong(file.size())));
      z.next_in = const_cast<Bytef*>(In(file));
      z.avail_in = uInt(file.size());
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, Z_FINISH);
    }
    seconds = Since(start);
    deflateEnd(&z);
  } else if (mode == "deflate-libdeflate") {
    const auto start = Clock::now();
    for (const std::string& file : data) {
      out.resize(libdeflate_deflate_compress_bound(compressor, file.size()));
      libdeflate_deflate_compress(compressor, file.data(), file.size(), out.data(), out.size());
    }
    seconds = Since(start);
  } else if (mode == "inflate-zlib" || mode == "inflate-libdeflate") {
    std::vector<std::string> deflated;
    size_t largest = 0;
    for (const std::string& file : data) {
      std::string packed(libdeflate_deflate_compress_bound(compressor, file.size()), '\0');
      packed.resize(libdeflate_deflate_compress(compressor, file.data(), file.size(), packed.data(),
                                                packed.size()));
      deflated.push_back(std::move(packed));
      largest = std::max(largest, file.size());
    }
    out.resize(std::max<size_t>(largest, 1));
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    const auto start = Clock::now();
    for (size_t i = 0; i < data.size(); ++i) {
      if (mode == "inflate-zlib") {
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(In(deflated[i]));
        z.avail_in = uInt(deflated[i].size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        inflate(&z, Z_FINISH);
      } else {
        libdeflate_deflate_decompress(decompressor, deflated[i].data(), deflated[i].size(),
                                      out.data(), data[i].size(), nullptr);
      }
    }
    seconds = Since(start);
    inflateEnd(&z);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  libdeflate_free_compressor(compressor);
  libdeflate_free_decompressor(decompressor);
  std::printf("%.4f\n", seconds);
  return 0;
}
