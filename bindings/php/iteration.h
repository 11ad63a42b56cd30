// foreach over a Vorlanth\Dispatch whose object offers NewEnum (a FileList): each loop walks
// its own copy of the object's enumerator from the start, so loops over one collection, nested
// or repeated, do not disturb one another.
#pragma once

#include "bindings/php/phpapi.h"

namespace vorlanth::php {

// The class's get_iterator handler. An object without NewEnum, or whose NewEnum hands out no
// enumerator, throws AutomationException (DISP_E_MEMBERNOTFOUND); foreach by reference throws
// Error.
zend_object_iterator* GetIterator(zend_class_entry* classEntry, zval* object, int byReference);

}  // namespace vorlanth::php
