// The one place where PHP values become script values and script values become PHP values.
//
// PHP to script value, for a parameter of a declared type:
//   null -> empty; bool -> Boolean; int -> 32-bit integer (outside its range: type mismatch,
//   never a wrap); float -> double; Vorlanth\Dispatch -> its object; string -> text (UTF-8 to
//   UTF-16, ill-formed bytes as U+FFFD), or the byte array itself for a parameter declared as a
//   variant (FileData). Arrays, other objects and resources: type mismatch.
// Script value to PHP:
//   empty and null -> null; 32-bit integer -> int; double and date -> float (dates stay the
//   automation's days since 30 December 1899); Boolean -> bool; text -> UTF-8 string; byte
//   array -> binary string; object -> Vorlanth\Dispatch (an object that cannot be called by
//   name, such as a bare enumerator: type mismatch).
#pragma once

#include "bindings/php/phpapi.h"
#include "host/conversion.h"
#include "host/variant.h"

namespace vorlanth::php {

// Fails with EVariantError DISP_E_TYPEMISMATCH for a value the mapping does not take.
TVariant VariantFromPhp(zval* value, TAutoType declared);

// Writes the PHP value into *target (left undefined before). PHP's allocations go through
// CallEngine, so a bailout in them arrives as EEngineBailout.
void PhpFromVariant(const TVariant& value, zval* target);

// Unix time (seconds since 1970 UTC) of an automation date read as UTC, to the nearest second.
// Fails with EVariantError DISP_E_OVERFLOW for a date that is not a finite number or lies
// outside the 64-bit range of seconds.
int64_t AutomationDateToUnixTime(double date);

}  // namespace vorlanth::php
