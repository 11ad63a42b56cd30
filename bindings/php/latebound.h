// A script's call on a Vorlanth\Dispatch: member name to dispatch identifier, PHP arguments to
// script values of the declared types, Invoke within the request's host objects, the result
// back to PHP.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "bindings/php/dispatchclass.h"
#include "bindings/php/phpapi.h"
#include "host/status.h"

namespace vorlanth::php {

// Named arguments, which the frame cannot take.
constexpr HRESULT DISP_E_PARAMNOTFOUND = Status(0x80020004);

// Calls member `name` (any letter case) with `flags` (DISPATCH_*) and `args` in the script's
// order, an assigned value last; the result goes into *result when given. Fails with EOleError:
//   the member's own failure: its status, description and source (DISP_E_EXCEPTION's content)
//   the frame's refusal: its status (DISP_E_UNKNOWNNAME, DISP_E_MEMBERNOTFOUND,
//     DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL, DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW),
//     its text followed by what was wrong, e.g. "Unknown name: ZipAd", and the object's
//     programmatic identifier as source ("" for objects without one)
// and with EEngineBailout or EPhpException when PHP ended the request or raised an exception
// during the call.
void CallByName(TDispatchObject& self, std::string_view name, uint16_t flags,
                std::span<zval* const> args, zval* result);

// The object's own programmatic identifier, or "" when it has none.
ZipString ErrorSource(const TDispatchObject& self);

}  // namespace vorlanth::php
