// Vorlanth\Dispatch: the final PHP class whose objects each hold one reference to a scriptable
// object, called late-bound through its magic methods.
#pragma once

#include <cstddef>

#include "bindings/php/phpapi.h"
#include "host/dispatch.h"
#include "host/typelib.h"

namespace vorlanth::php {

extern zend_class_entry* DispatchClass;

// The PHP object's storage; PHP places Std last and finds the rest before it.
struct TDispatchObject {
  TRef<TDispatch> Object;
  // The class the object was created as by CreateObject, which names its failures' source;
  // null for objects handed out by members (a FileList).
  const TCoClassInfo* CoClass;
  zend_object Std;
};

// Registers the class (module start-up).
void RegisterDispatchClass();

// Puts a new Vorlanth\Dispatch holding `object` into *target (through CallEngine).
void WrapDispatch(const TRef<TDispatch>& object, const TCoClassInfo* coClass, zval* target);

// The storage of a Vorlanth\Dispatch object.
TDispatchObject& DispatchOf(zend_object* object);

// The number of Vorlanth\Dispatch objects alive in this process.
size_t LiveDispatchObjects();

}  // namespace vorlanth::php
