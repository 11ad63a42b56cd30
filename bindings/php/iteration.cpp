// Iterators over enumerators: rewind is the enumerator's Reset, each step one Next.
#include "bindings/php/iteration.h"

#include <new>

#include "bindings/php/dispatchclass.h"
#include "bindings/php/guard.h"
#include "bindings/php/hostobjects.h"
#include "bindings/php/latebound.h"
#include "bindings/php/values.h"
#include "host/enumvariant.h"
#include "host/errorinfo.h"

namespace vorlanth::php {

namespace {

// PHP finds It first; the rest follows it in the same allocation.
struct TIterator {
  // It must stay the first member: PHP passes handlers a zend_object_iterator pointer, and
  // IteratorOf casts that same address to the whole TIterator.
  zend_object_iterator It;
  // emalloc runs no constructors, so GetIterator builds this with placement new and Destroy runs
  // its destructor by hand.
  TRef<TUnknown> Enumerator;
  // Undefined before the first Fetch and once the walk has ended; each Fetch releases the value
  // held here first.
  zval Current;
  // Counts from 0 at Rewind and rises by one per MoveForward, so the n-th value fetched has key n.
  zend_long Key;
  bool Valid;
};

TIterator& IteratorOf(zend_object_iterator* iterator) {
  return *reinterpret_cast<TIterator*>(iterator);
}

IEnumVariant& EnumeratorOf(TIterator& iterator) {
  return *AsEnumVariant(iterator.Enumerator);
}

[[noreturn]] void EnumerationFailed(HRESULT status) {
  throw EOleError(status, TrimDescription(StatusText(status).value_or(u"Enumeration failed")));
}

// Takes the next value into Current, or ends the walk.
void Fetch(TIterator& iterator) {
  zval_ptr_dtor(&iterator.Current);
  // Marked undefined at once, so a throw from Next leaves nothing that Destroy's zval_ptr_dtor
  // would release a second time.
  ZVAL_UNDEF(&iterator.Current);
  // Cleared before asking for the next value, so both a failure and a successful Next with 0
  // fetched end the loop.
  iterator.Valid = false;
  TVariant value;
  uint32_t fetched = 0;
  HRESULT status = EnumeratorOf(iterator).Next({&value, 1}, &fetched);
  if (Failed(status)) EnumerationFailed(status);
  if (fetched == 1) {
    PhpFromVariant(value, &iterator.Current);
    iterator.Valid = true;
  }
}

void Destroy(zend_object_iterator* it) {
  TIterator& iterator = IteratorOf(it);
  // The destructor is called explicitly to match the placement new. PHP frees the memory itself.
  iterator.Enumerator.~TRef();  // releasing never throws
  zval_ptr_dtor(&iterator.Current);
  // Drops the reference to the collection object that GetIterator took with ZVAL_OBJ_COPY.
  zval_ptr_dtor(&it->data);
}

int Valid(zend_object_iterator* it) {
  return IteratorOf(it).Valid ? SUCCESS : FAILURE;
}

zval* CurrentData(zend_object_iterator* it) {
  return &IteratorOf(it).Current;
}

void CurrentKey(zend_object_iterator* it, zval* key) {
  ZVAL_LONG(key, IteratorOf(it).Key);
}

void MoveForward(zend_object_iterator* it) {
  EntryPoint([&] {
    TIterator& iterator = IteratorOf(it);
    // The key rises before the fetch: after Rewind the first value has key 0, and the first
    // MoveForward gives key 1.
    ++iterator.Key;
    Fetch(iterator);
  });
}

void Rewind(zend_object_iterator* it) {
  EntryPoint([&] {
    TIterator& iterator = IteratorOf(it);
    // Each foreach rewinds before its first step, so every loop starts the enumerator over from
    // the beginning.
    HRESULT status = EnumeratorOf(iterator).Reset();
    if (Failed(status)) EnumerationFailed(status);
    iterator.Key = 0;
    Fetch(iterator);
  });
}

// Reports only the wrapped object to the cycle collector, and no hash table.
HashTable* Gc(zend_object_iterator* it, zval** table, int* count) {
  *table = &it->data;
  *count = 1;
  return nullptr;
}

// In the order of zend_object_iterator_funcs: dtor, valid, get_current_data, get_current_key,
// move_forward, rewind, invalidate_current (none), get_gc.
const zend_object_iterator_funcs Funcs = {
    Destroy, Valid, CurrentData, CurrentKey, MoveForward, Rewind, nullptr, Gc,
};

// A private enumerator of the object's collection.
TRef<TUnknown> OwnEnumerator(TDispatchObject& self) {
  TVariant result;
  TExcepInfo excepInfo;
  uint32_t argErr = 0;
  HRESULT status;
  {
    // The host objects exist only while NewEnum runs. The scope has ended before any error below
    // is thrown.
    TRequestScope scope;
    status = self.Object->Invoke(DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {},
                                 &result, &excepInfo, &argErr);
  }
  if (status == DISP_E_EXCEPTION) {
    throw EOleError(excepInfo.Code, excepInfo.Description, excepInfo.Source);
  }
  IEnumVariant* shared = nullptr;
  // Only an object result can carry an enumerator. A failing status or any other type goes to the
  // member-not-found error below.
  if (status == S_OK &&
      (result.Type() == TVarType::vtUnknown || result.Type() == TVarType::vtDispatch)) {
    shared = AsEnumVariant(result.AsObject());
  }
  if (shared == nullptr) {
    throw EOleError(DISP_E_MEMBERNOTFOUND,
                    u"Member not found: the object has no NewEnum to walk with foreach",
                    ErrorSource(self));
  }
  TRef<TUnknown> own;
  // Each loop gets its own clone, so the position of the enumerator that NewEnum handed out is
  // never moved.
  status = shared->Clone(&own);
  if (Failed(status) || AsEnumVariant(own) == nullptr) EnumerationFailed(status);
  return own;
}

}  // namespace

zend_object_iterator* GetIterator(zend_class_entry*, zval* object, int byReference) {
  // By-reference loops are refused before NewEnum is called at all.
  if (byReference) {
    zend_throw_error(nullptr, "An iterator cannot be used with foreach by reference");
    return nullptr;
  }
  zend_object_iterator* result = nullptr;
  EntryPoint([&] {
    // The enumerator is obtained before anything is allocated, so a failure here leaves no memory
    // to free.
    TRef<TUnknown> enumerator = OwnEnumerator(DispatchOf(Z_OBJ_P(object)));
    CallEngine([&] { result = static_cast<zend_object_iterator*>(emalloc(sizeof(TIterator))); });
    TIterator& iterator = IteratorOf(result);
    zend_iterator_init(&iterator.It);
    ZVAL_OBJ_COPY(&iterator.It.data, Z_OBJ_P(object));
    iterator.It.funcs = &Funcs;
    // The enumerator moves into raw emalloc memory. Destroy later ends its life.
    new (&iterator.Enumerator) TRef<TUnknown>(std::move(enumerator));
    ZVAL_UNDEF(&iterator.Current);
    iterator.Key = 0;
    // No value until Rewind has fetched one.
    iterator.Valid = false;
  });
  return result;
}

}  // namespace vorlanth::php
