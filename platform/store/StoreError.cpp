/*
 * Builds the store's errors and reads them back, so callers can branch on a code or on the SQLite
 * result carried in the user info.
 */
#include "platform/store/StoreError.h"

#include <sqlite3.h>

namespace platform::store {

using foundation::Error;

Error StoreError::make(StoreErrorCode code, std::string message) {
    return Error(Domain, static_cast<long>(code), {{Error::LocalizedDescriptionKey, std::move(message)}});
}

Error StoreError::sqlite(int resultCode, std::string message) {
    return Error(Domain, static_cast<long>(StoreErrorCode::Sqlite),
                 {{Error::LocalizedDescriptionKey, std::move(message)}, {SQLiteResultCodeKey, resultCode}});
}

bool StoreError::is(const Error& error, StoreErrorCode code) {
    return error.domain() == Domain && error.code() == static_cast<long>(code);
}

// The cast matches only a value held as exactly int, which is how sqlite() stores it.
std::optional<int> StoreError::sqliteResultCode(const Error& error) {
    if (error.domain() != Domain) return std::nullopt;
    auto it = error.userInfo().find(SQLiteResultCodeKey);
    if (it == error.userInfo().end()) return std::nullopt;
    if (auto* code = std::any_cast<int>(&it->second)) return *code;
    return std::nullopt;
}

bool StoreError::isUnusableFileCode(int resultCode) {
    // An extended code keeps its primary code in the low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = resultCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace platform::store
