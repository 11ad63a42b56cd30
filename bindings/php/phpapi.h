// PHP's extension API in one place: the standard headers first (php.h redefines snprintf and
// friends), then the engine's, which declare themselves extern "C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <SAPI.h>
#include <Zend/zend_exceptions.h>
#include <Zend/zend_interfaces.h>
#include <main/php_output.h>
#include <php.h>
#include <ext/standard/info.h>

#ifdef ZTS
#error "Vorlanth's PHP binding keeps per-request state in plain globals: build it for NTS PHP"
#endif
