// The AutomationException class and its throw helper.
#include "bindings/php/exception.h"

namespace vorlanth::php {

zend_class_entry* AutomationExceptionClass = nullptr;

namespace {

// Shared by the declaration, the read in getSource and the write in ThrowAutomationException, so
// the three cannot drift apart.
constexpr std::string_view kSource = "source";

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_getSource, 0, 0, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_METHOD(Vorlanth_AutomationException, getSource) {
  ZEND_PARSE_PARAMETERS_NONE();
  zval unused;
  // The silent flag suppresses notices. The property is declared as a string with an empty
  // default, so the read finds a string even for objects that never had a source set.
  zval* source = zend_read_property(AutomationExceptionClass, Z_OBJ_P(ZEND_THIS), kSource.data(),
                                    kSource.size(), 1, &unused);
  RETURN_COPY_DEREF(source);
}

// clang-format off
const zend_function_entry Methods[] = {
    ZEND_ME(Vorlanth_AutomationException, getSource, arginfo_getSource,
            ZEND_ACC_PUBLIC | ZEND_ACC_FINAL)
    ZEND_FE_END
};
// clang-format on

}  // namespace

void RegisterAutomationException() {
  zend_class_entry entry;
  INIT_NS_CLASS_ENTRY(entry, "Vorlanth", "AutomationException", Methods);
  AutomationExceptionClass = zend_register_internal_class_ex(&entry, zend_ce_exception);
  zval empty;
  ZVAL_EMPTY_STRING(&empty);
  // Declared protected and typed as string, so scripts reach it only through getSource.
  zend_declare_typed_property(
      AutomationExceptionClass, zend_string_init_interned(kSource.data(), kSource.size(), 1),
      &empty, ZEND_ACC_PROTECTED, nullptr, (zend_type)ZEND_TYPE_INIT_CODE(IS_STRING, 0, 0));
}

void ThrowAutomationException(int32_t status, std::string_view message, std::string_view source) {
  zend_string* text = zend_string_init(message.data(), message.size(), 0);
  zval exception;
  object_init_ex(&exception, AutomationExceptionClass);
  // message and code are protected properties of Exception, so they are updated under
  // zend_ce_exception's scope.
  zend_update_property_str(zend_ce_exception, Z_OBJ(exception), "message", sizeof "message" - 1,
                           text);
  // The update keeps its own reference, so the local one is dropped here.
  zend_string_release(text);
  zend_update_property_long(zend_ce_exception, Z_OBJ(exception), "code", sizeof "code" - 1, status);
  zend_update_property_stringl(AutomationExceptionClass, Z_OBJ(exception), kSource.data(),
                               kSource.size(), source.data(), source.size());
  // Hands the new object to the engine as the pending exception.
  zend_throw_exception_object(&exception);
}

}  // namespace vorlanth::php
