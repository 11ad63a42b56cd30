// The web request's Server, Request and Response over PHP's SAPI, installed for each call a
// script makes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/status.h"
#include "objects/aspobject.h"

namespace vorlanth::php {

// The host's failures, as they reach the script through the member that called the host.
//   E_FAIL "Cannot modify header information - headers already sent by (output started at
//     FILE:LINE)" (without the part in parentheses when PHP does not know where): a header or
//     the content type after the headers went out
//   E_INVALIDARG "Header names and values may not contain line breaks" (and a name must not be
//     empty or hold a colon)
//   STATUS_CLIENT_GONE "The client disconnected": writing or flushing once the client has hung
//     up while ignore_user_abort is on (when it is off, PHP ends the request instead)
//   E_FAIL "No document root for MapPath": a path from the site's root where the server gives
//     none; "MapPath: the path leaves the web site" for a path from the root that climbs out
constexpr HRESULT E_FAIL = Status(0x80004005);
constexpr HRESULT E_INVALIDARG = Status(0x80070057);
constexpr HRESULT STATUS_CLIENT_GONE = Status(0x80070040);  // the network name is gone

// Server.MapPath: "." and relative paths against the running script's folder, "/..." against
// the document root; "\" counts as "/", and "." and ".." parts are resolved in the text.
class TPhpServer final : public IServer {
 public:
  ZipString MapPath(const ZipString& path) override;
};

// Request.ServerVariables: $_SERVER as the SAPI filled it, names matched without regard to
// case; a variable that is not set is the empty text, except PATH_TRANSLATED, which falls
// back to the running script's path.
class TPhpRequest final : public IRequest {
 public:
  ZipString ServerVariable(const ZipString& name) override;
};

// Response: headers through the SAPI, the body through PHP's output layer. Before the first
// byte of a body, zlib.output_compression is switched off for the response (the download's
// Content-Length counts the bytes as written). Content-Type, Content-Length and
// Content-Disposition replace an earlier header of their name (a response carries one);
// other headers are added.
class TPhpResponse final : public IResponse {
 public:
  void SetContentType(const ZipString& value) override;
  void AddHeader(const ZipString& name, const ZipString& value) override;
  void BinaryWrite(std::span<const uint8_t> bytes) override;
  // True while an output buffer is active.
  bool Buffer() override;
  // Flushes every output buffer, then the SAPI.
  void Flush() override;
  // False once PHP has seen the connection aborted (a write or flush failed).
  bool IsClientConnected() override;
};

// Whether the SAPI serves a web request (not the command line, phpdbg or an embedding).
bool IsWebRequest();

// The host objects for one call from a script: installed for the scope's life in a web
// request, none otherwise (members that need them then fail with the frame's message).
class TRequestScope {
 public:
  TRequestScope();
  TRequestScope(const TRequestScope&) = delete;
  TRequestScope& operator=(const TRequestScope&) = delete;

 private:
  TPhpServer FServer;
  TPhpRequest FRequest;
  TPhpResponse FResponse;
  std::optional<TObjectContextScope> FScope;
};

}  // namespace vorlanth::php
