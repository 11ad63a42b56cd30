// The vorlanth PHP extension: its functions, its classes and its per-request life.
#include <string>
#include <vector>

#include "bindings/php/dispatchclass.h"
#include "bindings/php/exception.h"
#include "bindings/php/guard.h"
#include "bindings/php/latebound.h"
#include "bindings/php/phpapi.h"
#include "bindings/php/values.h"
#include "host/classfactory.h"
#include "host/module.h"
#include "host/typelib.h"

// Reported both by phpinfo() and in the module entry.
#define PHP_VORLANTH_VERSION "3.1.0"

namespace vorlanth::php {

namespace {

// The class of a programmatic identifier, as its factory knows it.
const TCoClassInfo* CoClassOf(std::u16string_view progId) {
  // Returns null on any failure along the way. A wrapper with a null CoClass is treated as one
  // handed out by a member.
  TGUID classId;
  if (Failed(ClassIdFromProgId(progId, &classId))) return nullptr;
  TRef<TUnknown> factory;
  if (Failed(GetClassObject(classId, IID_IUnknown, &factory))) return nullptr;
  TRef<TClassFactory> classFactory = RefCast<TClassFactory>(factory);
  return classFactory ? &classFactory->CoClass() : nullptr;
}

// On failure the message is the trimmed status text, or "Creation failed" when none is known,
// followed by ": " and the name. For example: "Creation failed: Foo.Bar". The source is the type
// library's name, since no class was found.
void CreateByProgId(std::string_view name, zval* result) {
  ZipString progId = FromUtf8(name);
  TRef<TDispatch> object;
  HRESULT status = CreateObject(progId, &object);
  if (Failed(status)) {
    std::string text = ToUtf8(TrimDescription(StatusText(status).value_or(u"Creation failed")));
    throw EOleError(status, FromUtf8(text + ": " + std::string(name)), kTypeLibName);
  }
  // Because CreateObject succeeded, only the class lookup can still come back null.
  WrapDispatch(object, CoClassOf(progId), result);
}

}  // namespace

}  // namespace vorlanth::php

using namespace vorlanth;
using namespace vorlanth::php;

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_Vorlanth_CreateObject, 0, 1, Vorlanth\\Dispatch, 0)
ZEND_ARG_TYPE_INFO(0, progId, IS_STRING, 0)
ZEND_END_ARG_INFO()

PHP_FUNCTION(Vorlanth_CreateObject) {
  zend_string* progId;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(progId)
  ZEND_PARSE_PARAMETERS_END();
  EntryPoint([&] { CreateByProgId({ZSTR_VAL(progId), ZSTR_LEN(progId)}, return_value); });
}

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_Vorlanth_PropertyPut, 0, 3, IS_VOID, 0)
ZEND_ARG_OBJ_INFO(0, object, Vorlanth\\Dispatch, 0)
ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_ARG_VARIADIC_TYPE_INFO(0, arguments, IS_MIXED, 0)
ZEND_END_ARG_INFO()

PHP_FUNCTION(Vorlanth_PropertyPut) {
  zval* object;
  zend_string* name;
  zval* arguments;
  uint32_t count;
  // The '+' variadic requires at least one value after the name. All of them are handed over in
  // order with both put kinds allowed, and nothing is returned.
  ZEND_PARSE_PARAMETERS_START(3, -1)
  Z_PARAM_OBJECT_OF_CLASS(object, DispatchClass)
  Z_PARAM_STR(name)
  Z_PARAM_VARIADIC('+', arguments, count)
  ZEND_PARSE_PARAMETERS_END();
  EntryPoint([&] {
    std::vector<zval*> args;
    for (uint32_t i = 0; i < count; ++i)
      args.push_back(&arguments[i]);
    CallByName(DispatchOf(Z_OBJ_P(object)), {ZSTR_VAL(name), ZSTR_LEN(name)},
               DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, args, nullptr);
  });
}

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_Vorlanth_DateToTimestamp, 0, 1, IS_LONG, 0)
ZEND_ARG_TYPE_INFO(0, date, IS_DOUBLE, 0)
ZEND_END_ARG_INFO()

PHP_FUNCTION(Vorlanth_DateToTimestamp) {
  double date;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_DOUBLE(date)
  ZEND_PARSE_PARAMETERS_END();
  int64_t seconds = 0;
  // A failure inside leaves a PHP exception pending. The return value is then left unset, so the
  // script sees the exception rather than a zero timestamp.
  EntryPoint([&] { seconds = AutomationDateToUnixTime(date); });
  if (EG(exception) == nullptr) RETURN_LONG(seconds);
}

// clang-format off
static const zend_function_entry VorlanthFunctions[] = {
    ZEND_NS_FALIAS("Vorlanth", CreateObject, Vorlanth_CreateObject, arginfo_Vorlanth_CreateObject)
    ZEND_NS_FALIAS("Vorlanth", PropertyPut, Vorlanth_PropertyPut, arginfo_Vorlanth_PropertyPut)
    ZEND_NS_FALIAS("Vorlanth", DateToTimestamp, Vorlanth_DateToTimestamp,
                   arginfo_Vorlanth_DateToTimestamp)
    ZEND_FE_END
};
// clang-format on

static PHP_MINIT_FUNCTION(vorlanth) {
  // Both classes exist before any script runs; CreateObject and every failed call depend on them.
  RegisterAutomationException();
  RegisterDispatchClass();
  return SUCCESS;
}

static PHP_RINIT_FUNCTION(vorlanth) {
  // A bailout caught near the end of a previous request and never resumed would otherwise make the
  // first CallEngine of this request throw.
  ResetBailout();
  return SUCCESS;
}

// Runs once every object of the request has been freed: anything still alive has leaked.
static ZEND_MODULE_POST_ZEND_DEACTIVATE_D(vorlanth) {
  size_t wrappers = LiveDispatchObjects();
  // A status other than S_OK means some component object is still referenced, even though every
  // wrapper may be gone.
  bool objects = CanUnloadNow() != S_OK;
  if (wrappers != 0 || objects) {
    std::string message = "vorlanth: objects outlived the request (" + std::to_string(wrappers) +
                          " Vorlanth\\Dispatch, component objects " +
                          (objects ? "still alive" : "all freed") + ")";
    // Only logged: nothing is freed here, and the request still ends with SUCCESS.
    php_log_err(const_cast<char*>(message.c_str()));
  }
  return SUCCESS;
}

static PHP_MINFO_FUNCTION(vorlanth) {
  php_info_print_table_start();
  php_info_print_table_row(2, "vorlanth support", "enabled");
  php_info_print_table_row(2, "Version", PHP_VORLANTH_VERSION);
  php_info_print_table_row(2, "Classes", "Vorlanth.MakeZip, Vorlanth.OpenZip");
  std::string live = std::to_string(LiveDispatchObjects());
  php_info_print_table_row(2, "Vorlanth\\Dispatch objects alive", live.c_str());
  // Reports presence only, since CanUnloadNow gives no count.
  php_info_print_table_row(2, "Component objects alive", CanUnloadNow() == S_OK ? "none" : "some");
  php_info_print_table_end();
}

zend_module_entry vorlanth_module_entry = {
    STANDARD_MODULE_HEADER,
    "vorlanth",
    VorlanthFunctions,
    PHP_MINIT(vorlanth),
    nullptr,
    PHP_RINIT(vorlanth),
    nullptr,
    PHP_MINFO(vorlanth),
    PHP_VORLANTH_VERSION,
    NO_MODULE_GLOBALS,
    ZEND_MODULE_POST_ZEND_DEACTIVATE_N(vorlanth),
    STANDARD_MODULE_PROPERTIES_EX,
};

ZEND_GET_MODULE(vorlanth)
