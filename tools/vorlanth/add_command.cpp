// vorlanth add: appends files, directory trees and URLs to an existing archive, in place.
#include <filesystem>

#include "engine/zipwriter.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/webprocs.h"
#include "tools/vorlanth/commands.h"
#include "tools/vorlanth/progress.h"

namespace vorlanth::cli {

namespace {

// One SOURCE argument and the files it stands for, for the progress display.
struct Source {
  ZipString Name;
  ZipString AltName;
  bool IsUrl = false;
  bool IsDirectory = false;
  size_t Files = 1;
  uint64_t Bytes = 0;
};

uint64_t FileSize(const ZipString& path) {
  std::error_code unknown;
  const uintmax_t size = std::filesystem::file_size(ToSystemPath(path), unknown);
  return unknown ? 0 : uint64_t(size);
}

Source Classify(const ZipString& name) {
  Source source;
  source.Name = name;
  source.IsUrl = IsUrlSource(name);
  source.IsDirectory = !source.IsUrl && DirectoryExists(name);
  if (source.IsDirectory) {
    // The files the reader will append, in its order: the writer lists a tree the same way.
    TZipWriter lister;
    lister.AddZipDirectory(name);
    source.Files = lister.FileList().size();
    for (const ZipString& file : lister.FileList())
      source.Bytes += FileSize(file);
  } else if (!source.IsUrl) {
    source.Bytes = FileSize(name);
  }
  return source;
}

}  // namespace

int RunAdd(Arguments& args) {
  const bool quiet = args.Quiet();
  const bool keepPaths = args.Flag("keep-paths");
  const ZipString root = NormalizedPathRoot(FromSystemPath(args.Value("root").value_or("")));
  const std::vector<std::string> names = args.Values("name");
  const std::optional<std::string> temp = args.Value("temp");
  const unsigned threads = ThreadCount(args);
  const std::vector<std::string> positionals = args.Positionals();
  if (positionals.size() < 2) throw UsageError("needs an archive and at least one source");

  // The names go to the file and URL sources in order; a tree's files keep their own.
  std::vector<Source> sources;
  size_t named = 0;
  size_t totalFiles = 0;
  uint64_t totalBytes = 0;
  for (size_t i = 1; i < positionals.size(); ++i) {
    sources.push_back(Classify(FromSystemPath(positionals[i])));
    if (!sources.back().IsDirectory && named < names.size())
      sources.back().AltName = FromSystemPath(names[named++]);
    totalFiles += sources.back().Files;
    totalBytes += sources.back().Bytes;
  }
  if (named < names.size()) throw UsageError("more --name options than file and URL sources");

  TZipReader reader;
  reader.ReadFromFile(FromSystemPath(positionals[0]));
  if (temp) reader.SetTempFileName(FromSystemPath(*temp));
  reader.SetThreads(threads);
  ProgressDisplay progress(quiet, totalFiles, totalBytes);
  // Each file's bytes count once the next one starts, or the command ends.
  size_t done = 0;
  uint64_t bytesDone = 0;
  uint64_t currentBytes = 0;
  const auto starting = [&](const ZipString& file, uint64_t bytes) {
    bytesDone += currentBytes;
    progress.Update(done++, bytesDone, ToUtf8(file));
    currentBytes = bytes;
  };
  reader.OnAddFile = [&](const ZipString& file) { starting(file, FileSize(file)); };
  reader.AddToFileInBatch([&] {
    for (const Source& source : sources) {
      if (source.IsDirectory) {
        reader.AddToFileFromDirectory(source.Name, keepPaths, root);
      } else if (source.IsUrl) {
        starting(source.Name, 0);
        MemoryStream body;
        ZipString contentType;
        int32_t status = 0;
        if (!WebRequest(Trim(source.Name), u"", u"", u"", body, contentType, status, 0, false,
                        TRequestMethod::rmGet))
          throw EZipError("Error reading remote file");
        reader.AddToFileFromStream(body, UrlFileName(Trim(source.Name)), keepPaths, root,
                                   source.AltName);
      } else {
        reader.AddToFileFromDisk(source.Name, keepPaths, root, source.AltName);
      }
    }
  });
  progress.Update(done, bytesDone + currentBytes, {});
  return 0;
}

}  // namespace vorlanth::cli
