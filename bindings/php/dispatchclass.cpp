// The Vorlanth\Dispatch class: object storage, lifetime and the magic methods that reach the
// frame by member name.
#include "bindings/php/dispatchclass.h"

#include <new>
#include <vector>

#include "bindings/php/guard.h"
#include "bindings/php/iteration.h"
#include "bindings/php/latebound.h"

namespace vorlanth::php {

// Null until RegisterDispatchClass runs at module start-up. WrapDispatch creates its objects from
// it, and Vorlanth\PropertyPut checks its first argument against it.
zend_class_entry* DispatchClass = nullptr;

namespace {

// Filled in once by RegisterDispatchClass as a copy of the standard handlers with four entries
// changed. Every object of the class points at this one table.
zend_object_handlers Handlers;
// Goes up in CreateObject and down in FreeObject. The request-end hook reads it, so any nonzero
// value there means wrappers outlived the request.
size_t LiveObjects = 0;

// zend_object_alloc returns raw memory sized for TDispatchObject plus the class's property slots.
// The TRef therefore has to be placement-constructed before anything assigns to it. The object
// starts empty (no reference, CoClass null) until WrapDispatch fills it.
zend_object* CreateObject(zend_class_entry* classEntry) {
  auto* storage =
      static_cast<TDispatchObject*>(zend_object_alloc(sizeof(TDispatchObject), classEntry));
  new (&storage->Object) TRef<TDispatch>();
  storage->CoClass = nullptr;
  zend_object_std_init(&storage->Std, classEntry);
  object_properties_init(&storage->Std, classEntry);
  storage->Std.handlers = &Handlers;
  ++LiveObjects;
  return &storage->Std;
}

// The TRef was built with placement new, so it is destroyed by hand here. zend_object_std_dtor
// then releases the engine's part of the object.
void FreeObject(zend_object* object) {
  TDispatchObject& storage = DispatchOf(object);
  storage.Object.~TRef();  // releasing never throws
  --LiveObjects;
  zend_object_std_dtor(object);
}

// Serves as the get_constructor handler: after throwing, returning null makes `new
// Vorlanth\Dispatch` fail. object_init_ex in WrapDispatch does not call a constructor, so wrapped
// objects are unaffected.
zend_function* RefuseConstruction(zend_object*) {
  zend_throw_error(nullptr,
                   "Cannot directly construct Vorlanth\\Dispatch, use Vorlanth\\CreateObject()");
  return nullptr;
}

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_call, 0, 2, IS_MIXED, 0)
ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_ARG_TYPE_INFO(0, arguments, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_get, 0, 1, IS_MIXED, 0)
ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_set, 0, 2, IS_VOID, 0)
ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_ARG_TYPE_INFO(0, value, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_getIterator, 0, 0, Iterator, 0)
ZEND_END_ARG_INFO()

constexpr uint16_t kAssign = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

// Every undeclared method name lands here. Arguments are passed positionally in array order. A
// string key in the array comes from a named argument and is refused with DISP_E_PARAMNOTFOUND.
// The flags also allow a property that takes parameters to be read with call syntax, as in
// `$zip->Item(2)`.
ZEND_METHOD(Vorlanth_Dispatch, __call) {
  zend_string* name;
  HashTable* arguments;
  ZEND_PARSE_PARAMETERS_START(2, 2)
  Z_PARAM_STR(name)
  Z_PARAM_ARRAY_HT(arguments)
  ZEND_PARSE_PARAMETERS_END();
  EntryPoint([&] {
    std::vector<zval*> args;
    zend_string* key;
    zval* value;
    ZEND_HASH_FOREACH_STR_KEY_VAL(arguments, key, value) {
      if (key != nullptr) {
        throw EOleError(DISP_E_PARAMNOTFOUND,
                        u"Parameter not found: named arguments are not supported, pass them in "
                        u"order",
                        ErrorSource(DispatchOf(Z_OBJ_P(ZEND_THIS))));
      }
      args.push_back(value);
    }
    ZEND_HASH_FOREACH_END();
    CallByName(DispatchOf(Z_OBJ_P(ZEND_THIS)), {ZSTR_VAL(name), ZSTR_LEN(name)},
               DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, return_value);
  });
}

ZEND_METHOD(Vorlanth_Dispatch, __get) {
  zend_string* name;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(name)
  ZEND_PARSE_PARAMETERS_END();
  // A read with no arguments; only a property get is asked for.
  EntryPoint([&] {
    CallByName(DispatchOf(Z_OBJ_P(ZEND_THIS)), {ZSTR_VAL(name), ZSTR_LEN(name)},
               DISPATCH_PROPERTYGET, {}, return_value);
  });
}

ZEND_METHOD(Vorlanth_Dispatch, __set) {
  zend_string* name;
  zval* value;
  ZEND_PARSE_PARAMETERS_START(2, 2)
  Z_PARAM_STR(name)
  Z_PARAM_ZVAL(value)
  ZEND_PARSE_PARAMETERS_END();
  // The assigned value becomes the single argument. Either kind of put is allowed, and no result
  // is collected because __set returns void.
  EntryPoint([&] {
    zval* args[] = {value};
    CallByName(DispatchOf(Z_OBJ_P(ZEND_THIS)), {ZSTR_VAL(name), ZSTR_LEN(name)}, kAssign, args,
               nullptr);
  });
}

// clang-format off
ZEND_METHOD(Vorlanth_Dispatch, getIterator) {
  ZEND_PARSE_PARAMETERS_NONE();
  // Builds an engine iterator from the class's own get_iterator handler (GetIterator), so an
  // explicit `$object->getIterator()` walks the same sequence as foreach does.
  zend_create_internal_iterator_zval(return_value, ZEND_THIS);
}

const zend_function_entry Methods[] = {
    ZEND_ME(Vorlanth_Dispatch, __call, arginfo_call, ZEND_ACC_PUBLIC)
    ZEND_ME(Vorlanth_Dispatch, __get, arginfo_get, ZEND_ACC_PUBLIC)
    ZEND_ME(Vorlanth_Dispatch, __set, arginfo_set, ZEND_ACC_PUBLIC)
    ZEND_ME(Vorlanth_Dispatch, getIterator, arginfo_getIterator, ZEND_ACC_PUBLIC)
    ZEND_FE_END
};
// clang-format on

}  // namespace

void RegisterDispatchClass() {
  zend_class_entry entry;
  // Creates the class as Vorlanth\Dispatch.
  INIT_NS_CLASS_ENTRY(entry, "Vorlanth", "Dispatch", Methods);
  DispatchClass = zend_register_internal_class_ex(&entry, nullptr);
  // With dynamic properties refused, unknown names still go through __get and __set instead of
  // becoming properties on the PHP object. The class is final and cannot be serialized.
  DispatchClass->ce_flags |=
      ZEND_ACC_FINAL | ZEND_ACC_NO_DYNAMIC_PROPERTIES | ZEND_ACC_NOT_SERIALIZABLE;
  DispatchClass->create_object = CreateObject;
  // Set before the interface is added, which keeps an internal class's own handler.
  DispatchClass->get_iterator = GetIterator;
  zend_class_implements(DispatchClass, 1, zend_ce_aggregate);

  Handlers = std_object_handlers;
  // Tells the engine where Std lies inside the allocation, so it frees the block from its true
  // start.
  Handlers.offset = XtOffsetOf(TDispatchObject, Std);
  Handlers.free_obj = FreeObject;
  // A null clone handler makes `clone` throw, so no copy shares the TRef without counting.
  Handlers.clone_obj = nullptr;
  Handlers.get_constructor = RefuseConstruction;
}

void WrapDispatch(const TRef<TDispatch>& object, const TCoClassInfo* coClass, zval* target) {
  // The allocation can bail out, so it runs inside CallEngine. The fields are filled afterwards,
  // in plain C++, with *target already holding an empty object.
  CallEngine([&] { object_init_ex(target, DispatchClass); });
  TDispatchObject& storage = DispatchOf(Z_OBJ_P(target));
  storage.Object = object;
  storage.CoClass = coClass;
}

// Precondition: `object` belongs to DispatchClass. The code steps back from Std by its offset; any
// other object would give a wrong address.
TDispatchObject& DispatchOf(zend_object* object) {
  return *reinterpret_cast<TDispatchObject*>(reinterpret_cast<char*>(object) -
                                             XtOffsetOf(TDispatchObject, Std));
}

size_t LiveDispatchObjects() {
  return LiveObjects;
}

}  // namespace vorlanth::php
