/*
 * Runs one prepared SQLite statement: parameters are bound, step() moves through the rows, the
 * column readers take values from the current row, and reset() readies it for another run. The
 * bind calls and step() hand back SQLite's own result codes, so callers have to check them.
 * Parameters count from 1 but result columns count from 0.
 */
#include "platform/store/Statement.h"

#include <sqlite3.h>

namespace platform::store {

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Statement::Statement(sqlite3_stmt* statement) : statement_(statement) {}

Statement::~Statement() = default;

// Picks the bind call by the value's kind. A Boolean goes in as an integer, so SQLite hands it
// back as 0 or 1, and an Object has no column form and becomes NULL.
int Statement::bind(int index, const Value& value, bool transient) {
    switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Object:
        return bindNull(index);
    case Value::Kind::Boolean:
    case Value::Kind::Integer:
        return bindInteger(index, *value.integer());
    case Value::Kind::Double:
        return bindDouble(index, *value.number());
    case Value::Kind::String:
        return bindText(index, *value.string(), transient);
    case Value::Kind::Data: {
        const Bytes& data = *value.data();
        return bindBlob(index, data.data(), data.size(), transient);
    }
    }
    return SQLITE_MISUSE;
}

int Statement::bindNull(int index) { return sqlite3_bind_null(statement_.get(), index); }

int Statement::bindInteger(int index, std::int64_t value) {
    return sqlite3_bind_int64(statement_.get(), index, static_cast<sqlite3_int64>(value));
}

int Statement::bindDouble(int index, double value) { return sqlite3_bind_double(statement_.get(), index, value); }

int Statement::bindText(int index, std::string_view text, bool transient) {
    // An empty view may have no storage; SQLite needs a pointer to tell empty text from NULL.
    const char* data = text.empty() ? "" : text.data();
    // The length is passed, so the view needs no terminating zero. Under SQLITE_STATIC SQLite
    // keeps only the pointer.
    return sqlite3_bind_text64(statement_.get(), index, data, text.size(),
                               transient ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
}

int Statement::bindBlob(int index, const void* data, std::size_t size, bool transient) {
    // Static, because its address must stay valid after this call returns; a null pointer would
    // bind NULL instead of an empty blob.
    static const unsigned char empty = 0;
    return sqlite3_bind_blob64(statement_.get(), index, size == 0 ? &empty : data, size,
                               transient ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

int Statement::step() { return sqlite3_step(statement_.get()); }

// Resetting alone keeps the old bindings. Clearing them drops pointers to the caller's memory and
// leaves a parameter that is not bound again as NULL.
void Statement::reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

int Statement::columnCount() const { return sqlite3_column_count(statement_.get()); }

int Statement::columnType(int column) const { return sqlite3_column_type(statement_.get(), column); }

bool Statement::isNull(int column) const { return columnType(column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_.get(), column); }

// The text is asked for before its size, since that call may convert the value to UTF-8 and so
// change the byte count. The view points into SQLite's memory and ends with the next step() or
// reset().
std::string_view Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    const int size = sqlite3_column_bytes(statement_.get(), column);
    if (data == nullptr || size <= 0) return {};
    return {data, static_cast<std::size_t>(size)};
}

// Copies the bytes, so the result outlives the row. NULL and an empty blob both come back empty;
// isNull() tells them apart.
Bytes Statement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), column));
    const int size = sqlite3_column_bytes(statement_.get(), column);
    if (data == nullptr || size <= 0) return {};
    return Bytes(data, data + size);
}

}  // namespace platform::store
