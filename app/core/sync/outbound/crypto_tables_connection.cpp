#include "core/sync/outbound/crypto_tables_connection.h"

#include <stdexcept>

namespace kavru::sync {

storage::Conn& connectionOf(crypto::CryptoTables& tables) {
    auto* sql = dynamic_cast<crypto::SqlCryptoTables*>(&tables);
    if (!sql) throw std::logic_error("key tables: not over the local database");
    return sql->connection();
}

}  // namespace kavru::sync
