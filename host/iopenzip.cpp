// IOpenZip's member table and the making of OpenZip objects.
#include "host/iopenzip.h"

#include "host/autoobject.h"
#include "host/typelib.h"

namespace vorlanth {

// Builds IOpenZip's table once, as a function-local static; every call returns the same object.
// Table places run 1 to 36 in list order. Reading and assignment pairs share an identifier, as
// PathRoot does at places 7 and 8 under identifier 7.
const TInterfaceDecl<TOpenZip>& IOpenZipDecl() {
  using T = TOpenZip;
  // For a method, MethodEntry reads the last name as the result's name when the method returns a
  // value; otherwise every name is a parameter. ExtractFileToDisk is given three names, so either
  // its two parameters are named FileName and Index with a result named Result, or it takes three
  // parameters. A name count that matches neither case fails to compile.
  static const TInterfaceDecl<TOpenZip> decl(
      u"IOpenZip", IID_IOpenZip,
      {
          MethodEntry<&T::ReadZipFromFile>(u"ReadZipFromFile", 1, 1, u"FileName"),
          MethodEntry<&T::ReadZipFromVariant>(u"ReadZipFromVariant", 2, 2, u"FileData"),
          MethodEntry<&T::ReadZipFromURL>(u"ReadZipFromURL", 3, 3, u"URL"),
          PropertyGetEntry<&T::Count>(u"Count", 4, 4),
          PropertyGetEntry<&T::FileAvailable>(u"FileAvailable", 5, 5),
          PropertyGetEntry<&T::SpannedFileAvailable>(u"SpannedFileAvailable", 6, 6),
          PropertyGetEntry<&T::PathRoot>(u"PathRoot", 7, 7),
          PropertyPutEntry<&T::SetPathRoot>(u"PathRoot", 7, 8),
          PropertyGetEntry<&T::TempFileName>(u"TempFileName", 8, 9),
          PropertyPutEntry<&T::SetTempFileName>(u"TempFileName", 8, 10),
          MethodEntry<&T::ExtractFileToDisk>(u"ExtractFileToDisk", 9, 11, u"FileName", u"Index",
                                             u"Result"),
          MethodEntry<&T::ExtractAllToDisk>(u"ExtractAllToDisk", 10, 12),
          MethodEntry<&T::ReadSpannedZip>(u"ReadSpannedZip", 11, 13),
          MethodEntry<&T::ExtractSpannedFileToDisk>(u"ExtractSpannedFileToDisk", 12, 14,
                                                    u"FileName", u"Index", u"Result"),
          MethodEntry<&T::ExtractAllSpannedToDisk>(u"ExtractAllSpannedToDisk", 13, 15),
          MethodEntry<&T::ExtractFileAsVariant>(u"ExtractFileAsVariant", 14, 16, u"Index",
                                                u"Result"),
          MethodEntry<&T::ExtractSpannedFileAsVariant>(u"ExtractSpannedFileAsVariant", 15, 17,
                                                       u"Index", u"Result"),
          MethodEntry<&T::AddSpannedFile>(u"AddSpannedFile", 16, 18, u"FileName", u"Result"),
          MethodEntry<&T::ClearSpannedFiles>(u"ClearSpannedFiles", 17, 19),
          MethodEntry<&T::DeleteFromFile>(u"DeleteFromFile", 18, 20, u"Index"),
          PropertyGetEntry<&T::URLPassword>(u"URLPassword", 19, 21),
          PropertyPutEntry<&T::SetURLPassword>(u"URLPassword", 19, 22),
          PropertyGetEntry<&T::URLUsername>(u"URLUsername", 20, 23),
          PropertyPutEntry<&T::SetURLUsername>(u"URLUsername", 20, 24),
          PropertyGetEntry<&T::HTTPUserAgent>(u"HTTPUserAgent", 21, 25),
          PropertyPutEntry<&T::SetHTTPUserAgent>(u"HTTPUserAgent", 21, 26),
          MethodEntry<&T::AddToFileFromDisk>(u"AddToFileFromDisk", 22, 27, u"FileName",
                                             u"KeepDirInfo", u"PathRoot", u"AltFileName"),
          MethodEntry<&T::AddToFileFromVariant>(u"AddToFileFromVariant", 23, 28, u"FileData",
                                                u"FileName", u"KeepDirInfo"),
          MethodEntry<&T::AddToFileFromURL>(u"AddToFileFromURL", 24, 29, u"URL", u"KeepDirInfo",
                                            u"AltFileName"),
          PropertyGetEntry<&T::ModDateTime>(u"ModDateTime", 25, 30, u"Index"),
          PropertyGetEntry<&T::CompressedSize>(u"CompressedSize", 26, 31, u"Index"),
          PropertyGetEntry<&T::UncompressedSize>(u"UncompressedSize", 27, 32, u"Index"),
          PropertyGetEntry<&T::FileName>(u"FileName", 28, 33, u"Index"),
          PropertyGetEntry<&T::HTTPTimeout>(u"HTTPTimeout", 29, 34),
          PropertyPutEntry<&T::SetHTTPTimeout>(u"HTTPTimeout", 29, 35),
          MethodEntry<&T::AddToFileFromDir>(u"AddToFileFromDir", 30, 36, u"DirName", u"KeepDirInfo",
                                            u"PathRoot"),
      });
  // The returned reference stays valid for the program's life, because decl is static.
  return decl;
}

namespace {

// Each call makes a new TAutoObject<TOpenZip>. It is given this table and OpenZipCoClass's
// programmatic identifier.
TRef<TDispatch> CreateOpenZip() {
  return MakeRef<TAutoObject<TOpenZip>>(IOpenZipDecl(), ProgId(OpenZipCoClass));
}

}  // namespace

// A single static description that joins OpenZipCoClass with CreateOpenZip. module.cpp builds a
// TClassFactory from it when its statics are initialised.
const TAutoClass& OpenZipClass() {
  static const TAutoClass autoClass{OpenZipCoClass, &CreateOpenZip};
  return autoClass;
}

}  // namespace vorlanth
