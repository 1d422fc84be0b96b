#pragma once

#include "platform/store/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace platform::store {

// One prepared SQLite statement. Values are only ever bound, never written into the SQL.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQLite. Bound text and data are copied by SQLite only
    // when transient is set; otherwise they must outlive the next step().
    int bind(int index, const Value& value, bool transient = false);
    int bindNull(int index);
    int bindInteger(int index, std::int64_t value);
    int bindDouble(int index, double value);
    int bindText(int index, std::string_view text, bool transient = false);
    int bindBlob(int index, const void* data, std::size_t size, bool transient = false);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();

    int columnCount() const;
    int columnType(int column) const;
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string_view text(int column) const;
    Bytes blob(int column) const;

    sqlite3_stmt* handle() const { return statement_.get(); }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace platform::store
