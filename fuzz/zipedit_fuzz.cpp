// Fuzz target for editing: a scratch copy of the input archive, loaded and edited by up to two
// deletes and appends.
//
// Contract: every edit succeeds or fails with a vorlanth::Exception. After a success the
// archive loads in a fresh reader with the entries the edit promised (the deleted one gone and
// the others in order, or the appended one last with its content); after a failure the archive
// is byte for byte as it was and the editing reader lists the same entries. No file but the
// scratch copy changes: the source of an append stays as it was, and no scratch or replacement
// file is left beside them.
//
// Input: two operation bytes, then the archive. The low two bits of an operation byte choose
// 0 delete, 1 append from bytes, 2 append from a file, 3 nothing; the other six bits, less one,
// are the index to delete (so -1 and indexes past the end occur). The appended content is the
// archive's last bytes (up to 256).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

using namespace vorlanth::fuzz;
using vorlanth::MemoryStream;
using vorlanth::TZipReader;
using vorlanth::TZipRec;
using vorlanth::ZipString;

enum class Operation { Delete, AppendBytes, AppendFile, Nothing };

constexpr size_t kLongestContent = 256;

class Workspace {
 public:
  Workspace() { fs::create_directories(Sources()); }

  fs::path Archive() const { return FBase.Path() / "archive.zip"; }
  fs::path Sources() const { return FBase.Path() / "sources"; }
  fs::path Source() const { return Sources() / "from-disk.txt"; }

  // Nothing beside the archive and the source file, which is as it was written.
  void Check(const Bytes& sourceContent) const {
    ExpectNames(FBase.Path(), {"archive.zip", "sources"});
    ExpectNames(Sources(), {"from-disk.txt"});
    if (ReadFile(Source()) != sourceContent) Fail("the source of an append was changed");
  }

 private:
  ScratchFolder FBase{"zipedit-fuzz"};
};

struct Listed {
  ZipString Name;
  uint32_t Crc;
  uint64_t Size;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> ListOf(const TZipReader& reader) {
  std::vector<Listed> list;
  for (int32_t index = 0; index < reader.Count(); ++index) {
    const TZipRec record = reader.FileProperties(index);
    list.push_back({record.FileName, record.CRC, record.UncompressedSize});
  }
  return list;
}

// Runs one edit; true when it succeeded.
bool Edit(TZipReader& reader, Operation operation, int32_t index, const Bytes& content,
          const Workspace& workspace) {
  try {
    switch (operation) {
      case Operation::Delete:
        reader.DeleteFromFile(index);
        break;
      case Operation::AppendBytes: {
        MemoryStream stream(content);
        reader.AddToFileFromStream(stream, u"dir\\from-bytes.txt", false, u"", u"");
        break;
      }
      case Operation::AppendFile:
        reader.AddToFileFromDisk(PathText(workspace.Source()), false, u"", u"");
        break;
      case Operation::Nothing:
        return false;
    }
  } catch (const vorlanth::Exception&) {
    return false;
  }
  return true;
}

// What a fresh reader must find after a successful edit.
std::vector<Listed> Expected(std::vector<Listed> before, Operation operation, int32_t index,
                             const Bytes& content) {
  const uint32_t crc = uint32_t(crc32(0, content.data(), uInt(content.size())));
  switch (operation) {
    case Operation::Delete:
      before.erase(before.begin() + index);
      break;
    case Operation::AppendBytes:
      before.push_back({u"from-bytes.txt", crc, content.size()});
      break;
    case Operation::AppendFile:
      before.push_back({u"from-disk.txt", crc, content.size()});
      break;
    case Operation::Nothing:
      break;
  }
  return before;
}

void CheckReloads(const Workspace& workspace, const std::vector<Listed>& expected,
                  Operation operation, const Bytes& content) {
  TZipReader fresh;
  try {
    fresh.ReadFromFile(PathText(workspace.Archive()));
  } catch (const vorlanth::Exception& error) {
    Fail(std::string("an edited archive does not load: ") + error.what());
  }
  if (ListOf(fresh) != expected) Fail("an edited archive lists other entries than promised");
  if (operation == Operation::AppendBytes || operation == Operation::AppendFile) {
    MemoryStream output;
    try {
      fresh.ExtractFileToStream(output, fresh.Count() - 1);
    } catch (const vorlanth::Exception& error) {
      Fail(std::string("an appended entry does not extract: ") + error.what());
    }
    if (output.Bytes() != content) Fail("an appended entry extracts other content");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Workspace workspace;
  if (size < 2) return 0;

  const Bytes archive(data + 2, data + size);
  const Bytes content(archive.end() - std::ptrdiff_t(std::min(archive.size(), kLongestContent)),
                      archive.end());
  WriteFile(workspace.Archive(), archive);
  WriteFile(workspace.Source(), content);

  TZipReader reader;
  try {
    reader.ReadFromFile(PathText(workspace.Archive()));
  } catch (const vorlanth::Exception&) {
  }
  for (size_t step = 0; step < 2; ++step) {
    const auto operation = Operation(data[step] & 3);
    const int32_t index = int32_t(data[step] >> 2) - 1;
    if (operation == Operation::Nothing) continue;
    const Bytes before = ReadFile(workspace.Archive());
    const std::vector<Listed> listed = ListOf(reader);
    if (Edit(reader, operation, index, content, workspace)) {
      if (operation == Operation::Delete && (index < 0 || index >= int32_t(listed.size())))
        Fail("a delete out of range succeeded");
      const std::vector<Listed> expected = Expected(listed, operation, index, content);
      CheckReloads(workspace, expected, operation, content);
      if (ListOf(reader) != expected) Fail("the editing reader lists other entries than promised");
    } else {
      if (ReadFile(workspace.Archive()) != before) Fail("a failed edit changed the archive");
      if (ListOf(reader) != listed) Fail("a failed edit changed the reader's entries");
    }
    workspace.Check(content);
  }
  return 0;
}
