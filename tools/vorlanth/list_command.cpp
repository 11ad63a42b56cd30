// vorlanth list: one line per entry of an archive or a volume set, as the reader's table holds it.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "tools/vorlanth/commands.h"
#include "tools/vorlanth/reading.h"

namespace vorlanth::cli {

namespace {

constexpr size_t kOutputPiece = 65536;

// Appends a number with at least `width` digits, zeros in front.
void AppendNumber(std::string& out, uint64_t value, int width = 0) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(size_t(std::max<ptrdiff_t>(0, width - (end - digits))), '0');
  out.append(digits, end);
}

}  // namespace

int RunList(Arguments& args) {
  args.Quiet();  // a listing has no progress to silence
  const ArchiveArguments archive = TakeArchiveArguments(args);
  if (!archive.Rest.empty()) {
    throw UsageError(archive.Volumes ? "takes no arguments after the volumes"
                                     : "needs exactly one archive");
  }
  LoadedArchive loaded(archive);
  // Lines are put together here and written in large pieces: a listing of many thousand
  // entries would otherwise spend more time formatting than loading.
  std::string out;
  for (int32_t i = 0; i < loaded.Count(); ++i) {
    const TZipRec record = loaded.Entry(i);
    AppendNumber(out, uint32_t(i));
    out += '\t';
    out += ToUtf8(record.FileName);
    out += '\t';
    AppendNumber(out, record.CompressedSize);
    out += '\t';
    AppendNumber(out, record.UncompressedSize);
    out += '\t';
    // The DOS words as stored: no time-zone conversion.
    AppendNumber(out, 1980 + (record.ModDate >> 9), 4);
    out += '-';
    AppendNumber(out, (record.ModDate >> 5) & 15, 2);
    out += '-';
    AppendNumber(out, record.ModDate & 31, 2);
    out += ' ';
    AppendNumber(out, record.ModTime >> 11, 2);
    out += ':';
    AppendNumber(out, (record.ModTime >> 5) & 63, 2);
    out += ':';
    AppendNumber(out, (record.ModTime & 31) * 2, 2);
    out += '\n';
    if (out.size() >= kOutputPiece || i + 1 == loaded.Count()) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  return 0;
}

}  // namespace vorlanth::cli
