// Server, Request and Response of the request PHP is serving.
#include "bindings/php/hostobjects.h"

#include <string>
#include <string_view>

#include "bindings/php/guard.h"
#include "bindings/php/mappath.h"
#include "bindings/php/phpapi.h"
#include "host/errorinfo.h"

namespace vorlanth::php {

namespace {

// A host object's failure as the frame passes a callee's failure on.
[[noreturn]] void HostFailure(HRESULT status, std::string_view message, std::u16string source) {
  // Packed the way a failing callee's exception info is: DISP_E_EXCEPTION carrying the real
  // status, source and message. The script then sees these like any other member's failure.
  TExcepInfo info{status, std::move(source), FromUtf8(message)};
  throw CalleeError(DISP_E_EXCEPTION, &info);
}

[[noreturn]] void ResponseFailure(HRESULT status, std::string_view message) {
  HostFailure(status, message, u"Response object");
}

[[noreturn]] void ServerFailure(std::string_view message) {
  HostFailure(E_FAIL, message, u"Server object");
}

// The running script's path as the SAPI keeps it (scripts cannot change it).
std::string ScriptPath() {
  // Empty when the SAPI has no translated path, for example when PHP is run without a script file.
  const char* path = SG(request_info).path_translated;
  return path != nullptr ? std::string(path) : std::string();
}

// $_SERVER's value of `name` (matched without regard to case) as text; nullopt when unset.
std::optional<std::string> ServerArrayValue(const std::string& name) {
  // With auto_globals_jit on, $_SERVER is only filled in once it is looked up by name. Doing the
  // lookup first ensures http_globals holds the array.
  CallEngine([] { zend_is_auto_global_str(ZEND_STRL("_SERVER")); });
  zval* server = &PG(http_globals)[TRACK_VARS_SERVER];
  if (Z_TYPE_P(server) != IS_ARRAY) return std::nullopt;
  // An exact match is tried first. After that, keys are scanned ignoring ASCII case, so
  // "document_root" finds DOCUMENT_ROOT. ZVAL_DEREF unwraps a value stored as a reference.
  zval* value = zend_hash_str_find_deref(Z_ARRVAL_P(server), name.data(), name.size());
  if (value == nullptr) {
    zend_string* key;
    zval* entry;
    ZEND_HASH_FOREACH_STR_KEY_VAL(Z_ARRVAL_P(server), key, entry) {
      if (key != nullptr &&
          EqualsAsciiNoCase(FromUtf8({ZSTR_VAL(key), ZSTR_LEN(key)}), FromUtf8(name))) {
        value = entry;
        break;
      }
    }
    ZEND_HASH_FOREACH_END();
    if (value == nullptr) return std::nullopt;
    ZVAL_DEREF(value);
  }
  switch (Z_TYPE_P(value)) {
    case IS_STRING:
      return std::string(Z_STRVAL_P(value), Z_STRLEN_P(value));
    case IS_LONG:
      return std::to_string(Z_LVAL_P(value));
    case IS_DOUBLE: {
      char text[32];
      // %.15g prints 1.5 as "1.5" and 1e20 as "1e+20", without trailing zeros.
      snprintf(text, sizeof text, "%.15g", Z_DVAL_P(value));
      return std::string(text);
    }
    default:
      return std::string();  // arrays (argv) and the like have no text
  }
}

bool IsOneOf(const ZipString& name, std::initializer_list<std::u16string_view> names) {
  for (std::u16string_view candidate : names) {
    if (EqualsAsciiNoCase(name, candidate)) return true;
  }
  return false;
}

void SetHeader(const std::string& line, bool replace) {
  // Checked before sapi_header_op so the failure can name the file and line where output began.
  if (SG(headers_sent)) {
    std::string message = "Cannot modify header information - headers already sent";
    const char* file = php_output_get_start_filename();
    if (file != nullptr) {
      message += " by (output started at " + std::string(file) + ":" +
                 std::to_string(php_output_get_start_lineno()) + ")";
    }
    ResponseFailure(E_FAIL, message);
  }
  int result = FAILURE;
  CallEngine([&] {
    sapi_header_line header{};
    header.line = line.data();
    header.line_len = line.size();
    // Replacing drops any earlier header of the same name; adding keeps both.
    result = sapi_header_op(
        replace ? SAPI_HEADER_REPLACE : static_cast<sapi_header_op_enum>(SAPI_HEADER_ADD), &header);
  });
  if (result != SUCCESS) ResponseFailure(E_FAIL, "The header could not be set: " + line);
}

void RequireHeaderText(std::string_view text) {
  // The explicit length 3 includes the NUL, which a string literal alone would end at.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    ResponseFailure(E_INVALIDARG, "Header names and values may not contain line breaks");
  }
}

void RequireConnected() {
  if (PG(connection_status) & PHP_CONNECTION_ABORTED) {
    ResponseFailure(STATUS_CLIENT_GONE, "The client disconnected");
  }
}

// A compressing output handler would change the body after its Content-Length was sent.
void SwitchOffOutputCompression() {
  // Returns at once when compression is already off, so most writes do not touch the INI at all.
  if (zend_ini_long(ZEND_STRL("zlib.output_compression"), 0) == 0) return;
  CallEngine([] {
    zend_string* name = zend_string_init(ZEND_STRL("zlib.output_compression"), 0);
    zend_alter_ini_entry_chars(name, ZEND_STRL("0"), PHP_INI_USER, PHP_INI_STAGE_RUNTIME);
    zend_string_release(name);
  });
}

}  // namespace

// A path starting with '/' or '\' resolves against DOCUMENT_ROOT and fails when there is none. Any
// other path resolves from the running script's path. ResolveSitePath returns nothing when the
// result would fall outside the site.
ZipString TPhpServer::MapPath(const ZipString& path) {
  std::string text = ToUtf8(path);
  std::string root;
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) {
    root = ServerArrayValue("DOCUMENT_ROOT").value_or("");
    if (root.empty()) ServerFailure("No document root for MapPath");
  }
  std::optional<std::string> resolved = ResolveSitePath(text, ScriptPath(), root);
  if (!resolved) ServerFailure("MapPath: the path leaves the web site");
  return FromUtf8(*resolved);
}

ZipString TPhpRequest::ServerVariable(const ZipString& name) {
  std::optional<std::string> value = ServerArrayValue(ToUtf8(name));
  // Some SAPIs leave PATH_TRANSLATED out of $_SERVER, so the SAPI's own value fills that one gap.
  // Any other unset name gives "".
  if (!value && EqualsAsciiNoCase(name, u"PATH_TRANSLATED")) value = ScriptPath();
  return FromUtf8(value.value_or(""));
}

void TPhpResponse::SetContentType(const ZipString& value) {
  std::string text = ToUtf8(value);
  RequireHeaderText(text);
  SetHeader("Content-Type: " + text, true);
}

void TPhpResponse::AddHeader(const ZipString& name, const ZipString& value) {
  std::string nameText = ToUtf8(name);
  std::string valueText = ToUtf8(value);
  RequireHeaderText(nameText);
  RequireHeaderText(valueText);
  if (nameText.empty() || nameText.find(':') != std::string::npos) {
    ResponseFailure(E_INVALIDARG, "A header name may not be empty or contain a colon");
  }
  // These three headers may appear only once, so a later call replaces the earlier one; any other
  // name is added alongside.
  bool once = IsOneOf(name, {u"Content-Type", u"Content-Length", u"Content-Disposition"});
  SetHeader(nameText + ": " + valueText, once);
}

void TPhpResponse::BinaryWrite(std::span<const uint8_t> bytes) {
  // The check comes both before and after the write because writing is where a hang-up is noticed.
  // The second check turns it into STATUS_CLIENT_GONE for the caller.
  RequireConnected();
  // Switched off before the first byte, while the output handler can still be changed.
  SwitchOffOutputCompression();
  CallEngine([&] { php_output_write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); });
  RequireConnected();
}

bool TPhpResponse::Buffer() {
  // True when at least one output buffer is active; writes then collect there until a flush.
  return php_output_get_level() > 0;
}

void TPhpResponse::Flush() {
  RequireConnected();
  CallEngine([] {
    // Every buffer level is flushed first, so sapi_flush has all pending bytes to push to the
    // client.
    if (php_output_get_level() > 0) php_output_flush_all();
    sapi_flush();
  });
  RequireConnected();
}

bool TPhpResponse::IsClientConnected() {
  return (PG(connection_status) & PHP_CONNECTION_ABORTED) == 0;
}

bool IsWebRequest() {
  // These SAPIs have no HTTP request, so the host objects would have nothing to serve.
  std::string_view name = sapi_module.name;
  return name != "cli" && name != "phpdbg" && name != "embed";
}

TRequestScope::TRequestScope() {
  // Outside a web request no context is installed, and objects run without Server, Request or
  // Response.
  if (IsWebRequest()) FScope.emplace(TObjectContext{&FServer, &FRequest, &FResponse});
}

}  // namespace vorlanth::php
