// Guarded calls into the engine and guarded entry points from it.
#include "bindings/php/guard.h"

#include <new>
#include <string>

#include "bindings/php/exception.h"
#include "host/conversion.h"
#include "host/status.h"

namespace vorlanth::php {

namespace {

// One request runs at a time in a process (NTS PHP).
bool CaughtBailout = false;

constexpr HRESULT E_OUTOFMEMORY = Status(0x8007000E);

struct TScriptError {
  int32_t Status;
  std::string Message;
  std::string Source;
};

// The exception in flight as the script will see it; nothing for a bailout or a pending PHP
// exception.
bool CurrentScriptError(TScriptError& error) {
  try {
    throw;
  } catch (const EEngineBailout&) {
    return false;
  } catch (const EPhpException&) {
    return false;
  } catch (const EOleError& failure) {
    error = {failure.ErrorCode(), failure.what(), ToUtf8(failure.Source())};
  } catch (const EVariantError& failure) {
    error = {failure.Status(), failure.what(), {}};
  } catch (const std::bad_alloc&) {
    error = {E_OUTOFMEMORY, "Out of memory", {}};
  } catch (const std::exception& failure) {
    error = {E_UNEXPECTED, failure.what(), {}};
  } catch (...) {
    error = {E_UNEXPECTED, ToUtf8(StatusText(E_UNEXPECTED).value_or(u"")), {}};
  }
  return true;
}

}  // namespace

void CallEngine(void (*fn)(void*), void* context) {
  if (CaughtBailout) throw EEngineBailout();
  if (EG(exception) != nullptr) throw EPhpException();
  volatile bool bailedOut = false;
  zend_try {
    fn(context);
  }
  zend_catch {
    bailedOut = true;
  }
  zend_end_try();
  if (bailedOut) {
    CaughtBailout = true;
    throw EEngineBailout();
  }
  if (EG(exception) != nullptr) throw EPhpException();
}

bool BailoutCaught() {
  return CaughtBailout;
}

void ResetBailout() {
  CaughtBailout = false;
}

void ThrowCurrentException() noexcept {
  try {
    TScriptError error;
    if (CurrentScriptError(error)) {
      CallEngine([&] { ThrowAutomationException(error.Status, error.Message, error.Source); });
    }
  } catch (...) {
    // The throw itself bailed out: the entry point resumes that bailout.
  }
}

namespace detail {

bool RunGuarded(void (*body)(void*), void* context) noexcept {
  try {
    body(context);
  } catch (...) {
    ThrowCurrentException();
  }
  bool resume = CaughtBailout;
  CaughtBailout = false;
  return resume;
}

}  // namespace detail

}  // namespace vorlanth::php
