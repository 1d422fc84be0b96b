/*
 * Runs SQL on one SQLite connection, keeps prepared statements under their exact text, and turns
 * result codes into error values. Calls with bound values go through cached(), which finds or
 * prepares the statement; they bind, step until no more rows come, and reset it so that the next
 * user finds it idle. Failures are described from the connection's current message, so an error
 * has to be built before another call replaces that message. begin() and commit() use pinned
 * statements that outlast the cache's clearing, while rollback() goes straight to the connection.
 */
#include "platform/store/Database.h"

#include "platform/store/CaseFolding.h"
#include "platform/store/StoreError.h"

#include <sqlite3.h>

namespace platform::store {

using foundation::Error;

namespace {

// orvanta_fold(text): the same case folding that in-memory comparisons use.
void foldFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // NULL folds to NULL, so a comparison on a missing value stays unknown in SQL rather than
    // matching some text.
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text must be asked for before its size: the first call may convert the value to UTF-8,
    // and the byte count is then that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const std::string folded = CaseFolding::fold(std::string_view(text, static_cast<std::size_t>(size)));
    // SQLITE_TRANSIENT makes SQLite copy the bytes before this returns, which it must, as folded
    // is destroyed at the end of the function.
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

void Database::Closer::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

Database::Database(Key, sqlite3* connection) : connection_(connection) {}

Database::~Database() {
    // Statements go before the connection they belong to.
    statements_.clear();
}

Result<std::unique_ptr<Database>> Database::open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    // The handle gets its owner before rc is looked at. SQLite usually hands back a connection
    // even when opening fails, and that one must be closed too and holds the error message.
    auto database = std::make_unique<Database>(Key{}, raw);
    if (rc != SQLITE_OK) {
        const std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return StoreError::sqlite(rc, "Cannot open the store: " + message);
    }
    // With extended codes a unique-constraint failure arrives as 2067 rather than the plain 19, so
    // code that compares results must expect the long form.
    sqlite3_extended_result_codes(raw, 1);
    // SQLITE_DETERMINISTIC lets SQLite use the function in an index and skip repeated calls. It
    // holds only while the same text folds to the same result.
    const int frc = sqlite3_create_function_v2(raw, "orvanta_fold", 1,
                                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                               foldFunction, nullptr, nullptr, nullptr);
    if (frc != SQLITE_OK) return database->error(frc, "Cannot register the store's functions");
    return database;
}

Error Database::error(int resultCode, std::string_view what) const {
    std::string message(what);
    message += ": ";
    message += connection_ ? sqlite3_errmsg(connection_.get()) : sqlite3_errstr(resultCode);
    message += " (" + std::to_string(resultCode) + ")";
    return StoreError::sqlite(resultCode, std::move(message));
}

Error Database::lastError(std::string_view what) const {
    return error(connection_ ? sqlite3_extended_errcode(connection_.get()) : SQLITE_ERROR, what);
}

std::optional<Error> Database::execute(std::string_view sql) {
    // A string_view need not end in a zero byte and sqlite3_exec reads up to one, hence the copy.
    // The text may hold several statements; the first failure stops the rest, and those already
    // run are undone only by an enclosing transaction.
    const std::string text(sql);
    const int rc = sqlite3_exec(connection_.get(), text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return error(rc, "Statement failed");
    return std::nullopt;
}

std::optional<Error> Database::execute(const std::string& sql, const std::vector<Value>& parameters) {
    return run(cached(sql), parameters);
}

// Takes the Result itself, so callers can pass cached() straight in and a failure to prepare comes
// back as the error of the run.
std::optional<Error> Database::run(Result<Statement*> statement, const std::vector<Value>& parameters) {
    if (!statement) return statement.error();
    Statement& s = *statement.value();
    // SQLite numbers parameters from 1, so parameters[0] is bound at position 1.
    for (std::size_t i = 0; i < parameters.size(); ++i) s.bind(static_cast<int>(i + 1), parameters[i]);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
    }
    std::optional<Error> failure;
    if (rc != SQLITE_DONE) failure = error(rc, "Statement failed");
    s.reset();
    return failure;
}

Result<std::vector<Database::Row>> Database::query(const std::string& sql, const std::vector<Value>& parameters) {
    auto statement = cached(sql);
    if (!statement) return statement.error();
    Statement& s = *statement.value();
    for (std::size_t i = 0; i < parameters.size(); ++i) s.bind(static_cast<int>(i + 1), parameters[i]);
    std::vector<Row> rows;
    int rc;
    const int columns = s.columnCount();
    while ((rc = s.step()) == SQLITE_ROW) {
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            // SQLite types each cell, not the column, so one column may give an integer in one row
            // and text in the next. NULL takes the default branch and becomes an empty Value.
            switch (s.columnType(c)) {
            case SQLITE_INTEGER:
                row.emplace_back(s.integer(c));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(s.real(c));
                break;
            case SQLITE_TEXT:
                row.emplace_back(s.text(c));
                break;
            case SQLITE_BLOB:
                row.emplace_back(s.blob(c));
                break;
            default:
                row.emplace_back();
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        Error failure = error(rc, "Query failed");
        s.reset();
        return failure;
    }
    s.reset();
    return rows;
}

Result<Statement*> Database::cached(const std::string& sql, bool pinned) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        // Pinning a statement that was cached unpinned takes it out of the count that triggers
        // clearing. Asking for a pinned one without the flag leaves it pinned.
        if (pinned && !it->second.pinned) {
            it->second.pinned = true;
            --unpinned_;
        }
        return it->second.statement.get();
    }
    constexpr std::size_t kMaxUnpinned = 256;
    // The 257th unpinned text drops the 256 before it all at once. A pointer from an earlier
    // unpinned call dangles after that, while a cache hit returns above and drops nothing.
    if (unpinned_ >= kMaxUnpinned) {
        std::erase_if(statements_, [](const auto& entry) { return !entry.second.pinned; });
        unpinned_ = 0;
    }
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(connection_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    // SQLITE_OK with no statement means the text was empty or just a comment. There is nothing to
    // step then, so it is reported as SQLITE_ERROR.
    if (rc != SQLITE_OK || raw == nullptr) {
        if (raw != nullptr) sqlite3_finalize(raw);
        return error(rc == SQLITE_OK ? SQLITE_ERROR : rc, "Cannot prepare a statement");
    }
    auto statement = std::make_unique<Statement>(raw);
    // The statement lives on the heap, so this address stays good when the map moves its entries
    // or grows.
    Statement* result = statement.get();
    statements_.emplace(sql, Cached{std::move(statement), pinned});
    if (!pinned) ++unpinned_;
    return result;
}

std::int64_t Database::userVersion() {
    auto rows = query("PRAGMA user_version");
    // A failed read gives -1, which callers can tell from the 0 that SQLite reports for a new
    // file.
    if (!rows || rows.value().empty() || rows.value()[0].empty()) return -1;
    return rows.value()[0][0].integer().value_or(-1);
}

std::optional<Error> Database::setUserVersion(std::int64_t version) {
    // PRAGMA takes no parameters; the number is formatted from an integer, never from text.
    return execute("PRAGMA user_version = " + std::to_string(version));
}

// Prepared once: every save runs both, and parsing them again each time costs more than the
// step of BEGIN itself.
std::optional<Error> Database::begin() { return run(cached("BEGIN IMMEDIATE", true), {}); }

std::optional<Error> Database::commit() { return run(cached("COMMIT", true), {}); }

void Database::rollback() {
    // Some failures make SQLite roll back by itself, and a second ROLLBACK would then be an error;
    // the check avoids that.
    if (inTransaction()) sqlite3_exec(connection_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Database::inTransaction() const { return sqlite3_get_autocommit(connection_.get()) == 0; }

}  // namespace platform::store
