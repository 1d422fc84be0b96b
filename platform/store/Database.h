#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/Result.h"
#include "platform/store/Statement.h"
#include "platform/store/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace platform::store {

// One SQLite connection with a cache of prepared statements. SQL text handed to it is
// written by this program (the store's own, or a migration's); every value is bound.
class Database {
public:
    using Row = std::vector<Value>;

    // flags are sqlite3_open_v2 flags. Registers the store's SQL functions.
    static Result<std::unique_ptr<Database>> open(const std::string& path, int flags);

    struct Key {
        explicit Key() = default;
    };
    Database(Key, sqlite3* connection);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs statements without parameters (schema changes in migrations).
    std::optional<foundation::Error> execute(std::string_view sql);
    // Runs one statement with bound parameters.
    std::optional<foundation::Error> execute(const std::string& sql, const std::vector<Value>& parameters);
    // Runs one query with bound parameters and returns its rows (integers, doubles, text,
    // data and nulls as SQLite holds them).
    Result<std::vector<Row>> query(const std::string& sql, const std::vector<Value>& parameters = {});

    // A prepared statement kept for reuse; reset it when done. Use it at once: unpinned
    // statements may be dropped by a later call when many different texts were prepared
    // (predicates with lists of every length). A pinned one lives as long as the connection.
    Result<Statement*> cached(const std::string& sql, bool pinned = false);

    std::int64_t userVersion();
    std::optional<foundation::Error> setUserVersion(std::int64_t version);

    std::optional<foundation::Error> begin();
    std::optional<foundation::Error> commit();
    void rollback();
    bool inTransaction() const;

    // The connection's last failure, as an error value.
    foundation::Error lastError(std::string_view what) const;
    foundation::Error error(int resultCode, std::string_view what) const;

    sqlite3* handle() const { return connection_.get(); }

private:
    // Steps a prepared statement with its values to the end and resets it.
    std::optional<foundation::Error> run(Result<Statement*> statement, const std::vector<Value>& parameters);
    struct Closer {
        void operator()(sqlite3* connection) const;
    };
    std::unique_ptr<sqlite3, Closer> connection_;
    struct Cached {
        std::unique_ptr<Statement> statement;
        bool pinned = false;
    };
    std::unordered_map<std::string, Cached> statements_;
    std::size_t unpinned_ = 0;
};

}  // namespace platform::store
