// IMakeZip's member table and the making of MakeZip objects.
#include "host/imakezip.h"

#include "host/autoobject.h"
#include "host/typelib.h"

namespace vorlanth {

// Builds IMakeZip's table once, on the first call, as a function-local static, and hands every
// caller the same object. TInterfaceDecl's constructor keeps each entry's description and call at
// the same index, so Call(i) reaches the method that Info().Members[i] describes.
const TInterfaceDecl<TMakeZip>& IMakeZipDecl() {
  using T = TMakeZip;
  // The third argument of each entry is its table place, running 1 to 68 in step with the list.
  // Dispatch identifiers do not follow that order: StreamFromUrl sits at place 44 with identifier
  // 1. A property's reading and its assignment share one name and identifier and take neighbouring
  // places; ZipFile, for example, takes places 26 and 27 under identifier 25. PropertyPutEntry
  // appends a parameter named Value, so SetZipFile's parameters are Index and then Value. For a
  // method, the last name belongs to the result when the method returns one. A name count that
  // fits neither case fails to compile.
  static const TInterfaceDecl<TMakeZip> decl(
      u"IMakeZip", IID_IMakeZip,
      {
          PropertyGetEntry<&T::CurrentDir>(u"CurrentDir", 9, 1),
          PropertyGetEntry<&T::ScriptName>(u"ScriptName", 10, 2),
          PropertyGetEntry<&T::FileSize>(u"FileSize", 12, 3, u"FileName"),
          PropertyGetEntry<&T::FileData>(u"FileData", 11, 4, u"FileName"),
          MethodEntry<&T::Rename>(u"Rename", 13, 5, u"OldName", u"NewName"),
          MethodEntry<&T::Delete>(u"Delete", 14, 6, u"FileName"),
          MethodEntry<&T::Copy>(u"Copy", 15, 7, u"OldName", u"NewName"),
          PropertyGetEntry<&T::AccessCode>(u"AccessCode", 16, 8, u"Str1", u"Str2", u"IDStr"),
          MethodEntry<&T::StreamFile>(u"StreamFile", 4, 9, u"FileName"),
          PropertyGetEntry<&T::ParentDir>(u"ParentDir", 6, 10, u"Path"),
          MethodEntry<&T::AppendToFile>(u"AppendToFile", 7, 11, u"FileName", u"NewLine"),
          PropertyGetEntry<&T::GetMimeType>(u"GetMimeType", 17, 12, u"FileType"),
          PropertyGetEntry<&T::Version>(u"Version", 8, 13),
          PropertyGetEntry<&T::Attachment>(u"Attachment", 2, 14),
          PropertyPutEntry<&T::SetAttachment>(u"Attachment", 2, 15),
          PropertyGetEntry<&T::URLData>(u"URLData", 5, 16, u"URL"),
          PropertyGetEntry<&T::FileList>(u"FileList", 18, 17),
          PropertyGetEntry<&T::DirName>(u"DirName", 19, 18),
          PropertyPutEntry<&T::SetDirName>(u"DirName", 19, 19),
          PropertyGetEntry<&T::URLPassword>(u"URLPassword", 20, 20),
          PropertyPutEntry<&T::SetURLPassword>(u"URLPassword", 20, 21),
          PropertyGetEntry<&T::URLUsername>(u"URLUsername", 21, 22),
          PropertyPutEntry<&T::SetURLUsername>(u"URLUsername", 21, 23),
          PropertyGetEntry<&T::ZipFileCount>(u"ZipFileCount", 22, 24),
          MethodEntry<&T::ZipClear>(u"ZipClear", 24, 25),
          PropertyGetEntry<&T::ZipFile>(u"ZipFile", 25, 26, u"Index"),
          PropertyPutEntry<&T::SetZipFile>(u"ZipFile", 25, 27, u"Index"),
          MethodEntry<&T::ZipDelete>(u"ZipDelete", 26, 28, u"Index"),
          PropertyGetEntry<&T::SpanDisk>(u"SpanDisk", 27, 29),
          PropertyPutEntry<&T::SetSpanDisk>(u"SpanDisk", 27, 30),
          PropertyGetEntry<&T::DiskSize>(u"DiskSize", 28, 31),
          PropertyPutEntry<&T::SetDiskSize>(u"DiskSize", 28, 32),
          PropertyGetEntry<&T::DiskCount>(u"DiskCount", 29, 33),
          MethodEntry<&T::SaveZip>(u"SaveZip", 30, 34, u"FileName"),
          MethodEntry<&T::StreamZip>(u"StreamZip", 32, 35, u"Name"),
          MethodEntry<&T::StreamZipDisk>(u"StreamZipDisk", 33, 36, u"Name", u"DiskNo"),
          PropertyGetEntry<&T::ZipData>(u"ZipData", 34, 37),
          PropertyGetEntry<&T::ZipDiskData>(u"ZipDiskData", 35, 38, u"DiskNo"),
          PropertyGetEntry<&T::KeepPathInfo>(u"KeepPathInfo", 31, 39),
          PropertyPutEntry<&T::SetKeepPathInfo>(u"KeepPathInfo", 31, 40),
          PropertyGetEntry<&T::FileExists>(u"FileExists", 36, 41, u"FileName"),
          MethodEntry<&T::GetFileName>(u"GetFileName", 37, 42, u"Path", u"FileName"),
          MethodEntry<&T::GetExtension>(u"GetExtension", 38, 43, u"Path", u"Extension"),
          MethodEntry<&T::StreamFromUrl>(u"StreamFromUrl", 1, 44, u"URL", u"FileName"),
          MethodEntry<&T::SaveFromURL>(u"SaveFromURL", 39, 45, u"URL", u"FileName"),
          MethodEntry<&T::ZipAdd>(u"ZipAdd", 3, 46, u"FileName", u"Index"),
          PropertyGetEntry<&T::PathRoot>(u"PathRoot", 23, 47),
          PropertyPutEntry<&T::SetPathRoot>(u"PathRoot", 23, 48),
          PropertyGetEntry<&T::SplitArchive>(u"SplitArchive", 40, 49),
          PropertyPutEntry<&T::SetSplitArchive>(u"SplitArchive", 40, 50),
          MethodEntry<&T::SaveZipDisk>(u"SaveZipDisk", 41, 51, u"Name", u"DiskNo"),
          PropertyGetEntry<&T::AltNameCount>(u"AltNameCount", 42, 52),
          MethodEntry<&T::AltNameClear>(u"AltNameClear", 43, 53),
          PropertyGetEntry<&T::AltName>(u"AltName", 44, 54, u"Index"),
          PropertyPutEntry<&T::SetAltName>(u"AltName", 44, 55, u"Index"),
          MethodEntry<&T::AltNameDelete>(u"AltNameDelete", 45, 56, u"Index"),
          MethodEntry<&T::AltNameAdd>(u"AltNameAdd", 46, 57, u"AltFileName", u"Index"),
          PropertyGetEntry<&T::PromptName>(u"PromptName", 48, 58),
          PropertyPutEntry<&T::SetPromptName>(u"PromptName", 48, 59),
          PropertyGetEntry<&T::HTTPUserAgent>(u"HTTPUserAgent", 49, 60),
          PropertyPutEntry<&T::SetHTTPUserAgent>(u"HTTPUserAgent", 49, 61),
          PropertyGetEntry<&T::TempFileName>(u"TempFileName", 50, 62),
          PropertyPutEntry<&T::SetTempFileName>(u"TempFileName", 50, 63),
          MethodEntry<&T::ZipAddDirectory>(u"ZipAddDirectory", 47, 64, u"Path", u"Value"),
          PropertyGetEntry<&T::HTTPTimeout>(u"HTTPTimeout", 51, 65),
          PropertyPutEntry<&T::SetHTTPTimeout>(u"HTTPTimeout", 51, 66),
          PropertyGetEntry<&T::DirSortType>(u"DirSortType", 52, 67),
          PropertyPutEntry<&T::SetDirSortType>(u"DirSortType", 52, 68),
      });
  // The returned reference stays valid for the rest of the program's life, because decl is static.
  return decl;
}

namespace {

// Each call makes a new TAutoObject<TMakeZip>. It is given this interface's table and
// MakeZipCoClass's programmatic identifier.
TRef<TDispatch> CreateMakeZip() {
  return MakeRef<TAutoObject<TMakeZip>>(IMakeZipDecl(), ProgId(MakeZipCoClass));
}

}  // namespace

// A single static description, shared by every caller, that joins MakeZipCoClass with
// CreateMakeZip. module.cpp builds a TClassFactory from it when its statics are initialised.
const TAutoClass& MakeZipClass() {
  static const TAutoClass autoClass{MakeZipCoClass, &CreateMakeZip};
  return autoClass;
}

}  // namespace vorlanth
