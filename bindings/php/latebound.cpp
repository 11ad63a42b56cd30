// Late-bound calls from scripts and the messages of the frame's refusals.
#include "bindings/php/latebound.h"

#include <string>
#include <vector>

#include "bindings/php/guard.h"
#include "bindings/php/hostobjects.h"
#include "bindings/php/values.h"
#include "host/errorinfo.h"

namespace vorlanth::php {

namespace {

// Text of a status without its final period, then what was wrong: "Unknown name: ZipAd".
[[noreturn]] void Refuse(const TDispatchObject& self, HRESULT status, const std::string& detail) {
  // When no text is known for the status, the prefix is "Call failed", e.g. "Call failed: Name".
  std::string text = ToUtf8(TrimDescription(StatusText(status).value_or(u"Call failed")));
  throw EOleError(status, FromUtf8(text + ": " + detail), ErrorSource(self));
}

std::string Plural(size_t count, const char* noun) {
  // Plural(1, "argument") gives "1 argument"; Plural(3, "argument") gives "3 arguments".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string ArgumentName(const TMemberInfo* member, std::string_view name, size_t index,
                         uint16_t flags) {
  std::string memberName = member ? ToUtf8(member->Name) : std::string(name);
  bool assigned = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // For an assignment, the last declared parameter takes the assigned value. With 2 parameters,
  // index 1 reads "the value assigned to Name". Without member info every argument is numbered.
  if (assigned && member && index + 1 == member->Params.size()) {
    return "the value assigned to " + memberName;
  }
  // The index counts from zero but is shown from one: index 0 reads "argument 1 of Name".
  return "argument " + std::to_string(index + 1) + " of " + memberName;
}

std::string NotFoundDetail(std::string_view name, uint16_t flags) {
  std::string text(name);
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return text + " cannot be assigned";
  if (flags & DISPATCH_METHOD) return text + " cannot be called";
  return text + " is not a property to read";
}

}  // namespace

ZipString ErrorSource(const TDispatchObject& self) {
  return self.CoClass != nullptr ? ProgId(*self.CoClass) : ZipString();
}

void CallByName(TDispatchObject& self, std::string_view name, uint16_t flags,
                std::span<zval* const> args, zval* result) {
  if (!self.Object) throw EAssertionFailed("The Vorlanth\\Dispatch object holds no object");
  TDispatch& object = *self.Object;
  TDispId dispId;
  // Whatever GetIDsOfNames returned, the script sees DISP_E_UNKNOWNNAME with the name as it was
  // written.
  if (Failed(object.GetIDsOfNames(FromUtf8(name), &dispId))) {
    Refuse(self, DISP_E_UNKNOWNNAME, std::string(name));
  }

  const TInterfaceInfo* info = nullptr;
  object.GetTypeInfo(0, &info);
  // Picks the entry for this identifier and this kind of access. When there is none, every
  // argument converts as a variant.
  int32_t entry = info->FindEntry(dispId, flags);
  const TMemberInfo* member = entry >= 0 ? &info->Members[size_t(entry)] : nullptr;

  std::vector<TVariant> values;
  values.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    // Arguments past the declared parameters convert as variants, the same as when no member entry
    // is found.
    bool declared = member != nullptr && i < member->Params.size();
    try {
      values.push_back(
          VariantFromPhp(args[i], declared ? member->Params[i].Type : TAutoType::atVariant));
    } catch (const EVariantError& error) {
      // A conversion failure such as a PHP array (DISP_E_TYPEMISMATCH) names the argument, before
      // Invoke has run.
      Refuse(self, error.Status(), ArgumentName(member, name, i, flags));
    }
  }

  TVariant value;
  TExcepInfo excepInfo;
  uint32_t argErr = 0;
  HRESULT status;
  {
    TRequestScope scope;
    status = object.Invoke(dispId, flags, values, &value, &excepInfo, &argErr);
  }
  // Checked after the scope ends. PHP's bailout or pending exception takes precedence over
  // whatever status Invoke returned.
  if (BailoutCaught()) throw EEngineBailout();
  if (EG(exception) != nullptr) throw EPhpException();

  switch (status) {
    case S_OK:
      break;
    case DISP_E_EXCEPTION:
      throw EOleError(excepInfo.Code, excepInfo.Description, excepInfo.Source);
    case DISP_E_MEMBERNOTFOUND:
      Refuse(self, status, NotFoundDetail(name, flags));
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
      // With two parameters and three arguments given, this reads "... Name takes 2 arguments, 3
      // given".
      Refuse(self, status,
             ToUtf8(member->Name) + " takes " + Plural(member->Params.size(), "argument") + ", " +
                 std::to_string(args.size()) + " given");
    case DISP_E_TYPEMISMATCH:
    case DISP_E_OVERFLOW:
      // argErr, from Invoke, names the argument the member rejected.
      Refuse(self, status, ArgumentName(member, name, argErr, flags));
    default:
      Refuse(self, status, std::string(name));
  }
  // Reached only on S_OK, because every other case throws.
  if (result != nullptr) PhpFromVariant(value, result);
}

}  // namespace vorlanth::php
