// The two boundaries between C++ and the PHP engine: no C++ exception reaches the engine, and
// no engine bailout (a longjmp) jumps over a C++ destructor.
#pragma once

#include <type_traits>

#include "bindings/php/phpapi.h"
#include "platform/errors.h"

namespace vorlanth::php {

// The engine bailed out during a call made through CallEngine (the client hung up while
// ignore_user_abort is off, a fatal error, the memory limit). C++ unwinds with this exception
// to the entry point, which resumes the bailout once its C++ objects are gone.
class EEngineBailout : public Exception {
 public:
  EEngineBailout() : Exception("The request was ended by PHP") {}
};

// A PHP exception is pending (thrown by a user error handler or output callback during an
// engine call). C++ unwinds with this exception and the PHP exception reaches the script.
class EPhpException : public Exception {
 public:
  EPhpException() : Exception("A PHP exception is pending") {}
};

// Calls fn(context) inside zend_try. fn must hold no C++ object with a destructor: a bailout
// skips its frame. Throws EEngineBailout after a bailout, and for every later call until the
// entry point has resumed it; throws EPhpException when a PHP exception is pending after the
// call, or before it (the call is then not made).
void CallEngine(void (*fn)(void*), void* context);

template <class F>
void CallEngine(F&& fn) {
  CallEngine([](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); }, &fn);
}

// True once CallEngine has caught a bailout that is not resumed yet.
bool BailoutCaught();

// Forgets a caught bailout; called when a request begins.
void ResetBailout();

namespace detail {
// Runs body(context); a C++ exception leaving it becomes a PHP exception (see
// ThrowCurrentException). Returns true when a caught bailout is to be resumed.
bool RunGuarded(void (*body)(void*), void* context) noexcept;
}  // namespace detail

// The body of every function, method and handler that PHP calls: C++ exceptions become PHP
// exceptions, and a bailout caught inside is resumed after the body's C++ objects are gone.
template <class F>
void EntryPoint(F&& body) {
  bool resume = detail::RunGuarded(
      [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); }, &body);
  if (resume) zend_bailout();
}

// Inside a catch block: throws the exception in flight to the script as a
// Vorlanth\AutomationException (EOleError: its status, message and source; the frame's
// conversion failures: their status; std::bad_alloc: E_OUTOFMEMORY; any other: E_UNEXPECTED
// with its message). EEngineBailout and EPhpException throw nothing: the bailout is resumed and
// the PHP exception is already pending.
void ThrowCurrentException() noexcept;

}  // namespace vorlanth::php
