#pragma once

// The connection adapter between the encryption layer's key tables and the
// engine's own writes: both run on the one connection of a transaction.
// Crypto's closures hand out CryptoTables; over the local database these are
// SqlCryptoTables, whose connection the engine's write steps then use. The
// other way round, an engine transaction builds SqlCryptoTables over its own
// connection to open or seal inside it.

#include "core/crypto/store/sql_crypto_tables.h"

namespace kavru::sync {

// The connection behind key tables of the local database; throws
// std::logic_error for tables of another kind (a wiring fault).
storage::Conn& connectionOf(crypto::CryptoTables& tables);

}  // namespace kavru::sync
