// The OpenZip class: its dual interface IOpenZip bound to TOpenZip's methods.
#pragma once

#include "host/classfactory.h"
#include "host/memberdecl.h"
#include "objects/openzip.h"

namespace vorlanth {

// IOpenZip's members with their dispatch identifiers, kinds, table places and types.
const TInterfaceDecl<TOpenZip>& IOpenZipDecl();

// What OpenZip's factory makes: a TOpenZip reached through IOpenZip, failing with the source
// "Vorlanth.OpenZip".
const TAutoClass& OpenZipClass();

}  // namespace vorlanth
