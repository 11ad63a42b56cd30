// Fuzz target for stored-name formation: the names the writer (from a folder source or an
// alternative name) and the editor (from a source name or an alternative name) form under
// KeepDirInfo and PathRoot.
//
// Contract: building or appending succeeds or fails with a vorlanth::Exception; the archive
// made loads in a fresh reader, which lists the one new name. The name's stored bytes hold no
// "\", are not absolute (they begin with "/" only when they are "/" alone), and end the name
// source in UTF-8 with every "\" turned into "/"; without KeepDirInfo they hold no ":" and a
// "/" only at their end (a folder's own name). (The bytes, not the decoded name: a name of a
// byte-order mark alone decodes in the ANSI code page.)
//
// Input: a flags byte (bit 0 KeepDirInfo; bits 1-2 the surface: 0 writer folder source,
// 1 writer alternative name, 2 editor source name, 3 editor alternative name), a byte giving the
// length of PathRoot, PathRoot, then the name source; texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"

namespace {

using namespace vorlanth::fuzz;
using vorlanth::MemoryStream;
using vorlanth::TZipReader;
using vorlanth::TZipWriter;
using vorlanth::ZipString;

enum class Surface { WriterFolder, WriterAltName, EditorName, EditorAltName };

// The editor's source name beside an alternative name, which names the entry unless empty.
constexpr std::u16string_view kEditorFileName = u"C:\\unused\\name.txt";

class Workspace {
 public:
  Workspace() {
    WriteFile(Source(), {'d', 'a', 't', 'a'});
    TZipWriter writer;
    writer.FileList().push_back(PathText(Source()));
    MemoryStream built;
    writer.ZipStream(built);
    FArchive = built.Bytes();
  }

  fs::path Source() const { return FBase.Path() / "source.txt"; }
  fs::path Archive() const { return FBase.Path() / "edit.zip"; }
  // An archive of one entry, which the editor's surfaces append to.
  const Bytes& BaseArchive() const { return FArchive; }

 private:
  ScratchFolder FBase{"storednames-fuzz"};
  Bytes FArchive;
};

// The last entry's stored name bytes in a fresh load of the archive; a load failure breaks the
// contract.
template <typename LoadFunction>
std::string LastName(LoadFunction load, int32_t expectedCount) {
  TZipReader reader;
  try {
    load(reader);
  } catch (const vorlanth::Exception& error) {
    Fail(std::string("an archive with a formed name does not load: ") + error.what());
  }
  if (reader.Count() != expectedCount) Fail("an archive with a formed name lists other entries");
  return reader.FileProperties(expectedCount - 1).FileNameBytes;
}

// The stored name of `source` as the writer forms it, or nothing when the build fails.
std::optional<std::string> WriterName(const Workspace& workspace, bool keepDirInfo,
                                      const ZipString& root, const ZipString& source,
                                      Surface surface) {
  TZipWriter writer;
  writer.SetKeepDirInfo(keepDirInfo);
  writer.SetPathRoot(root);
  if (surface == Surface::WriterFolder) {
    writer.FileList().push_back(source);
  } else {
    writer.FileList().push_back(PathText(workspace.Source()));
    writer.AltFileList().push_back(source);
  }
  MemoryStream built;
  try {
    writer.ZipStream(built);
  } catch (const vorlanth::Exception&) {
    return std::nullopt;
  }
  return LastName([&](TZipReader& reader) { reader.ReadFromStream(built); }, 1);
}

// The stored name of `source` as the editor forms it, or nothing when the append fails.
std::optional<std::string> EditorName(const Workspace& workspace, bool keepDirInfo,
                                      const ZipString& root, const ZipString& source,
                                      Surface surface) {
  WriteFile(workspace.Archive(), workspace.BaseArchive());
  const ZipString archive = PathText(workspace.Archive());
  {
    TZipReader editor;
    editor.ReadFromFile(archive);
    MemoryStream content(Bytes{'n', 'e', 'w'});
    try {
      if (surface == Surface::EditorName)
        editor.AddToFileFromStream(content, source, keepDirInfo, root, u"");
      else
        editor.AddToFileFromStream(content, ZipString(kEditorFileName), keepDirInfo, root, source);
    } catch (const vorlanth::Exception&) {
      if (ReadFile(workspace.Archive()) != workspace.BaseArchive())
        Fail("a failed append changed the archive");
      return std::nullopt;
    }
  }
  return LastName([&](TZipReader& reader) { reader.ReadFromFile(archive); }, 2);
}

void CheckName(const std::string& name, const ZipString& source, bool keepDirInfo) {
  if (name.find('\\') != std::string::npos) Fail("a stored name holds a backslash");
  if (name.size() > 1 && name.front() == '/') Fail("a stored name is absolute");
  if (!vorlanth::ToUtf8(vorlanth::ReplaceAll(source, u'\\', u'/')).ends_with(name))
    Fail("a stored name is not the end of its source");
  const std::string_view ownName =
      name.ends_with('/') ? std::string_view(name).substr(0, name.size() - 1) : name;
  if (!keepDirInfo && ownName.find_first_of("/:") != std::string::npos)
    Fail("a stored name without folder information holds a folder or drive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Workspace workspace;
  if (size < 2 || size_t(data[1]) > size - 2) return 0;

  const bool keepDirInfo = (data[0] & 1) != 0;
  const auto surface = Surface((data[0] >> 1) & 3);
  const auto text = [&](size_t from, size_t count) {
    return vorlanth::FromUtf8(std::string_view(reinterpret_cast<const char*>(data) + from, count));
  };
  const ZipString root = text(2, data[1]);
  ZipString source = text(2 + data[1], size - 2 - data[1]);
  // A folder source is one that ends in a separator.
  if (surface == Surface::WriterFolder && !vorlanth::IsDirectorySource(source)) source += u'\\';

  const std::optional<std::string> name =
      surface == Surface::WriterFolder || surface == Surface::WriterAltName
          ? WriterName(workspace, keepDirInfo, root, source, surface)
          : EditorName(workspace, keepDirInfo, root, source, surface);
  if (surface == Surface::EditorAltName && source.empty()) source = kEditorFileName;
  if (name) CheckName(*name, source, keepDirInfo);
  return 0;
}
