// The class objects, creation through factories, and when the module may be unloaded.
#include "host/module.h"

#include <gtest/gtest.h>

#include "host/classfactory.h"
#include "host/typelib.h"

namespace vorlanth {
namespace {

// Checks the module's entry points: GetClassObject gives class factories only for MakeZip and
// OpenZip, ProgIds resolve regardless of case but only with the full prefix, every creation
// returns a new object, and CanUnloadNow returns S_OK only when no object, factory reference or
// server lock remains. MakeZipFactory fetches MakeZip's factory through IID_IClassFactory for the
// tests that need one. The tests share module-wide counts, so a reference still alive when a test
// ends keeps later CanUnloadNow checks at S_FALSE.
TRef<TClassFactory> MakeZipFactory() {
  TRef<TUnknown> object;
  EXPECT_EQ(GetClassObject(CLSID_MakeZip, IID_IClassFactory, &object), S_OK);
  return RefCast<TClassFactory>(object);
}

TEST(ClassObjects, MakeZipAndOpenZipHaveFactories) {
  TRef<TUnknown> object;
  for (const TGUID& clsid : {CLSID_MakeZip, CLSID_OpenZip}) {
    SCOPED_TRACE(ToUtf8(clsid.ToString()));
    EXPECT_EQ(GetClassObject(clsid, IID_IUnknown, &object), S_OK);
    EXPECT_TRUE(object);
    // The class object answers IUnknown but not IDispatch, and the failed request empties the out
    // reference that the line before had filled.
    EXPECT_EQ(GetClassObject(clsid, IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_FALSE(object);
  }
  for (const TGUID& clsid : {CLSID_FileList, IID_IMakeZip, IID_IOpenZip, TGUID()}) {
    SCOPED_TRACE(ToUtf8(clsid.ToString()));
    // The reference is filled first so the check shows a failed request clears it; interface ids
    // and the empty GUID are not classes.
    object = MakeZipFactory();
    EXPECT_EQ(GetClassObject(clsid, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(object);
  }
  EXPECT_EQ(GetClassObject(CLSID_MakeZip, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ClassObjects, ProgrammaticIdentifiers) {
  TGUID clsid;
  EXPECT_EQ(ClassIdFromProgId(u"VORLANTH.MAKEZIP", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_MakeZip);
  EXPECT_EQ(ClassIdFromProgId(u"vorlanth.openzip", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_OpenZip);
  TRef<TDispatch> object;
  // FileList has a class id but no ProgId to create it by, and names without the Vorlanth prefix
  // are rejected.
  EXPECT_EQ(CreateObject(u"Vorlanth.FileList", &object), CO_E_CLASSSTRING);
  EXPECT_EQ(CreateObject(u"MakeZip", &object), CO_E_CLASSSTRING);
  EXPECT_EQ(CreateObject(u"OpenZip", &object), CO_E_CLASSSTRING);
  EXPECT_FALSE(object);
}

TEST(ClassObjects, OpenZipIsCreatedByNameAsANewObjectEachTime) {
  TRef<TDispatch> first, second;
  ASSERT_EQ(CreateObject(u"Vorlanth.OpenZip", &first), S_OK);
  ASSERT_EQ(CreateObject(u"Vorlanth.OpenZip", &second), S_OK);
  EXPECT_NE(first.Get(), second.Get());
  const TInterfaceInfo* info = nullptr;
  ASSERT_EQ(first->GetTypeInfo(0, &info), S_OK);
  EXPECT_EQ(info->Iid, IID_IOpenZip);
  EXPECT_EQ(first->InterfaceSupportsErrorInfo(IID_IOpenZip), S_OK);
  EXPECT_EQ(first->InterfaceSupportsErrorInfo(IID_IMakeZip), S_FALSE);
  TRef<TUnknown> asOpenZip;
  EXPECT_EQ(first->QueryInterface(IID_IOpenZip, &asOpenZip), S_OK);
  EXPECT_EQ(first->QueryInterface(IID_IMakeZip, &asOpenZip), E_NOINTERFACE);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
}

TEST(ClassObjects, CreateInstanceChecksItsArguments) {
  TRef<TClassFactory> factory = MakeZipFactory();
  ASSERT_TRUE(factory);
  TRef<TUnknown> object;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMakeZip, nullptr), E_POINTER);
  // Any non-null outer object is refused, whichever interface is asked for.
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IOpenZip, &object), E_NOINTERFACE);
  EXPECT_FALSE(object);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMakeZip, &object), S_OK);
  TRef<TUnknown> second;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMakeZip, &second), S_OK);
  EXPECT_NE(object.Get(), second.Get());  // multi-instance
}

TEST(CanUnload, OnlyWhenNoObjectFactoryReferenceOrLockIsLeft) {
  ASSERT_EQ(CanUnloadNow(), S_OK);
  {
    TRef<TDispatch> object;
    ASSERT_EQ(CreateObject(u"Vorlanth.MakeZip", &object), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    TRef<TDispatch> copy = object;
    // Dropping one reference is not enough while the copy still lives.
    object.Reset();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // still referenced
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
  {
    TRef<TClassFactory> factory = MakeZipFactory();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(true), S_OK);
    factory.Reset();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the lock holds it
    // The lock is given back through a new factory reference, so the lock count belongs to the
    // module, not to the reference that took it.
    EXPECT_EQ(MakeZipFactory()->LockServer(false), S_OK);
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
  // Unlocking with no lock held fails and leaves the module unloadable.
  EXPECT_EQ(MakeZipFactory()->LockServer(false), E_UNEXPECTED);  // no lock to give back
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace vorlanth
