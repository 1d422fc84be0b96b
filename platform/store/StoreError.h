#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

namespace platform::store {

enum class StoreErrorCode : long {
    InvalidModel = 1,
    UnknownEntity = 2,
    InvalidKeyPath = 3,
    TypeMismatch = 4,
    MissingMandatoryValue = 5,
    DeleteDenied = 6,
    Sqlite = 7,
    UnusableFile = 8,
    UnknownSchemaVersion = 9,
    MigrationFailed = 10,
    TransformFailed = 11,
    NotInContext = 12,
    TooManyValues = 13,
    InvalidArgument = 14,
};

// The store's error values: domain "PlatformStore", the codes above, the message under
// NSLocalizedDescription and, for an SQLite failure, its result code under "SQLiteResultCode".
class StoreError {
public:
    StoreError() = delete;

    static constexpr const char* Domain = "PlatformStore";
    static constexpr const char* SQLiteResultCodeKey = "SQLiteResultCode";

    static foundation::Error make(StoreErrorCode code, std::string message);
    static foundation::Error sqlite(int resultCode, std::string message);

    static bool is(const foundation::Error& error, StoreErrorCode code);
    // The SQLite result code an error carries (extended code, when SQLite gave one).
    static std::optional<int> sqliteResultCode(const foundation::Error& error);
    // The file is not a database or is damaged: recreating it is the only way on.
    static bool isUnusableFileCode(int resultCode);
};

}  // namespace platform::store
