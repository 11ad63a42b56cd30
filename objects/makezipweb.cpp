// TMakeZip's downloads from URLs and the files and bodies it streams to the browser.
#include <algorithm>
#include <vector>

#include "objects/makezip.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replacementfile.h"
#include "support/webprocs.h"

namespace vorlanth {

MemoryStream TMakeZip::Download(const ZipString& URL) {
  MemoryStream body;
  ZipString contentType;
  int32_t status = 0;
  bool fetched = false;
  try {
    fetched = WebRequest(Trim(URL), FURLUsername, FURLPassword, FHTTPUserAgent, body, contentType,
                         status, FZipWriter.HTTPTimeout(), false, TRequestMethod::rmGet);
  } catch (...) {
    // Whatever went wrong inside, the script learns only that the download failed.
  }
  if (!fetched) throw EHTTPError("Error reading remote file.");
  return body;
}

std::vector<uint8_t> TMakeZip::URLData(const ZipString& URL) {
  return std::move(Download(URL).Bytes());
}

void TMakeZip::SaveFromURL(const ZipString& URL, const ZipString& FileName) {
  const MemoryStream body = Download(URL);
  TReplacementFile file(FileName);
  file.File().WriteBuffer(body.Data(), int64_t(body.Bytes().size()));
  file.Commit();
}

void TMakeZip::StreamFromUrl(const ZipString& URL, const ZipString& FileName) {
  const MemoryStream body = Download(URL);
  AddDownloadHeaders(FileName.empty() ? UrlFileName(URL) : FileName, int64_t(body.Bytes().size()));
  SendPieces(body.Bytes(), false);
}

void TMakeZip::StreamFile(const ZipString& FileName) {
  if (!IsExistingFile(FileName)) throw EFileDownloadError("File not found.");
  FileStream file(FileName, FileMode::OpenRead, ShareMode::DenyNone);
  // The size as the file had it when opened; 64 bits, so that 2 GiB and more stream whole.
  const int64_t size = file.Size();
  AddDownloadHeaders(FPromptName.empty() ? FileName : FPromptName, size);
  SendFilePieces(file, size, false);
}

}  // namespace vorlanth
