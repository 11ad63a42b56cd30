// Vorlanth\AutomationException: a failed call as scripts catch it, with the status as its
// code, the description as its message and the failing class's programmatic identifier as its
// source.
#pragma once

#include <cstdint>
#include <string_view>

#include "bindings/php/phpapi.h"

namespace vorlanth::php {

extern zend_class_entry* AutomationExceptionClass;

// Registers the class (module start-up).
void RegisterAutomationException();

// Throws a new AutomationException into the engine. Allocates through PHP: call it through
// CallEngine.
void ThrowAutomationException(int32_t status, std::string_view message, std::string_view source);

}  // namespace vorlanth::php
