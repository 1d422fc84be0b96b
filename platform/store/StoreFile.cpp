/*
 * Opens a store on disk or in memory and brings its tables, folded columns and indexes in line
 * with the model before handing it out. Both ways of opening meet in prepare(), which creates,
 * checks or migrates the schema inside one transaction, chosen by the file's user_version.
 * Failures are sorted into Unusable, where the file itself cannot serve, and Transient, where a
 * later try may work. Once open, the store also hands out primary keys, keeps a small key-value
 * table and passes questions about the log to its checkpointer, which only a store with a path
 * has.
 */
#include "platform/store/StoreFile.h"

#include "platform/dispatch/Queue.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"
#include "platform/store/StoreError.h"
#include "platform/store/WalCheckpointer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::store {

using foundation::Error;

namespace {

constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;

StoreFile::OpenResult failed(StoreFile::Failure failure, Error error) {
    StoreFile::OpenResult result;
    result.failure = failure;
    result.error = std::move(error);
    return result;
}

// Unusable covers an error the store raised about the file's schema as well as SQLite's own word
// that the file is damaged or no database. Everything else, such as a lock or a full disk, says
// nothing against the file's content and stays Transient.
StoreFile::Failure classify(const Error& error) {
    if (StoreError::is(error, StoreErrorCode::UnusableFile) ||
        StoreError::is(error, StoreErrorCode::UnknownSchemaVersion) ||
        StoreError::is(error, StoreErrorCode::MigrationFailed)) {
        return StoreFile::Failure::Unusable;
    }
    if (auto code = StoreError::sqliteResultCode(error); code && StoreError::isUnusableFileCode(*code)) {
        return StoreFile::Failure::Unusable;
    }
    return StoreFile::Failure::Transient;
}

// The file exists with mode 0600 before SQLite sees it; SQLite gives its -wal, -shm and
// -journal files the database's mode.
std::optional<Error> prepareFile(const std::filesystem::path& path) {
    // Without O_EXCL or O_TRUNC an existing store is opened untouched. The umask can take bits
    // from the mode given here, and an existing file keeps its old one, so fchmod then sets it
    // exactly.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        // The failure is put as an SQLite code so that callers read a full disk the same way
        // whether it shows here or later in a statement.
        const int code = errno == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN;
        return StoreError::sqlite(code, "Cannot create the store file: " + std::string(std::strerror(errno)));
    }
    ::fchmod(fd, kFileMode);
    ::close(fd);
    // These may be left from an earlier run with another mode. Often they do not exist, so the
    // result of chmod is not looked at.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string companion = path.string() + suffix;
        ::chmod(companion.c_str(), kFileMode);
    }
    return std::nullopt;
}

}  // namespace

StoreFile::StoreFile(Key, std::filesystem::path path, std::shared_ptr<const Model> model,
                     std::shared_ptr<SchemaMapping> schema, std::unique_ptr<Database> database)
    : path_(std::move(path)), model_(std::move(model)), schema_(std::move(schema)), database_(std::move(database)) {}

StoreFile::~StoreFile() = default;

// Without a checkpointer no log waits to be copied, so the answer is false.
bool StoreFile::logAwaitsCopy() const { return checkpointer_ && checkpointer_->awaitsCopy(); }

// Either way done goes through the main queue, so callers get it the same way with or without a
// log.
void StoreFile::afterLogCopied(std::function<void()> done) {
    // The lambda is mutable because it moves done out when it runs; it can therefore serve for one
    // call only.
    auto onMain = [done = std::move(done)]() mutable { dispatch::Queue::main().async(std::move(done)); };
    if (checkpointer_) {
        checkpointer_->whenCopied(std::move(onMain));
    } else {
        onMain();
    }
}

int StoreFile::checkpointsCompleted() const { return checkpointer_ ? checkpointer_->completed() : 0; }

// Here -1 stands for no checkpointer, while the counters around it fall back to 0.
int StoreFile::lastCheckpointCopied() const { return checkpointer_ ? checkpointer_->lastCopied() : -1; }

bool StoreFile::checkpointCaughtUp() const { return checkpointer_ && checkpointer_->caughtUp(); }

int StoreFile::writerCheckpoints() const { return checkpointer_ ? checkpointer_->writerCheckpoints() : 0; }

int StoreFile::writerCheckpointFrames() const { return checkpointer_ ? checkpointer_->writerFrames() : 0; }

double StoreFile::writerCheckpointSeconds() const {
    return checkpointer_ ? checkpointer_->writerCheckpointSeconds() : 0;
}

// The model and its mapping are checked before the disk is touched, so a bad model leaves no new
// file behind.
StoreFile::OpenResult StoreFile::open(const std::filesystem::path& path, std::shared_ptr<const Model> model) {
    if (!model || !model->isFinalized()) {
        return failed(Failure::Transient, StoreError::make(StoreErrorCode::InvalidModel, "The model is not finalized"));
    }
    auto schema = SchemaMapping::make(*model);
    if (!schema) return failed(Failure::Transient, schema.error());
    if (auto error = prepareFile(path)) return failed(Failure::Transient, *error);
    // No SQLITE_OPEN_CREATE, since prepareFile() has already made the file with its mode.
    // SQLITE_OPEN_NOMUTEX leaves the connection without a lock of its own: two threads must not
    // use it at once.
    auto database = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!database) return failed(classify(database.error()), database.error());
    return prepare(path, std::move(model), std::move(database).value(), std::move(schema).value());
}

StoreFile::OpenResult StoreFile::openInMemory(std::shared_ptr<const Model> model) {
    if (!model || !model->isFinalized()) {
        return failed(Failure::Transient, StoreError::make(StoreErrorCode::InvalidModel, "The model is not finalized"));
    }
    auto schema = SchemaMapping::make(*model);
    if (!schema) return failed(Failure::Transient, schema.error());
    auto database = Database::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                                   SQLITE_OPEN_MEMORY);
    // Always Transient, as there is no file that could be unusable.
    if (!database) return failed(Failure::Transient, database.error());
    // The empty path is what later tells prepare() to set up no checkpointer.
    return prepare({}, std::move(model), std::move(database).value(), std::move(schema).value());
}

StoreFile::OpenResult StoreFile::prepare(std::filesystem::path path, std::shared_ptr<const Model> model,
                                         std::unique_ptr<Database> database, std::shared_ptr<SchemaMapping> schema) {
    // The reference stays good after the pointer is moved into the store below, because the move
    // passes on ownership and leaves the Database where it is. The lambdas rely on this.
    Database& db = *database;
    for (const char* pragma : {"PRAGMA busy_timeout = 2000", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                               "PRAGMA trusted_schema = OFF"}) {
        if (auto error = db.execute(std::string_view(pragma))) return failed(classify(*error), *error);
    }
    // SQLite's internal tables are left out. The underscore is escaped because LIKE would
    // otherwise take it for any character and also skip a table named, say, "sqlitex".
    auto tables = db.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (!tables) return failed(classify(tables.error()), tables.error());
    const std::int64_t tableCount = tables.value()[0][0].integer().value_or(0);
    auto versionRows = db.query("PRAGMA user_version");
    if (!versionRows) return failed(classify(versionRows.error()), versionRows.error());
    // A version that cannot be read becomes -1, which matches none of the accepted cases below and
    // ends in the last branch.
    const std::int64_t version = versionRows.value()[0][0].integer().value_or(-1);

    auto store = std::make_shared<StoreFile>(Key{}, std::move(path), model, std::move(schema), std::move(database));
    // One counter per entity of the model; 0 means the table's highest key has not been read yet,
    // see reservePrimaryKey().
    store->nextKey_.assign(model->entities().size(), 0);

    // Runs work between begin and commit and undoes it on the first error. A failed commit is
    // rolled back too, as SQLite may leave the transaction open then, for example when busy. Table
    // changes and user_version are both part of an SQLite transaction, so a failed open leaves the
    // schema as it was.
    const auto inTransaction = [&](const std::function<std::optional<Error>()>& work) -> std::optional<Error> {
        if (auto error = db.begin()) return error;
        if (auto error = work()) {
            db.rollback();
            return error;
        }
        if (auto error = db.commit()) {
            db.rollback();
            return error;
        }
        return std::nullopt;
    };
    const auto createIndexes = [&]() -> std::optional<Error> {
        // Every index costs each insert pages of the log: one the model no longer declares, or
        // declares otherwise, goes.
        const auto definitions = store->schema_->indexDefinitions();
        // Indexes SQLite makes itself for PRIMARY KEY or UNIQUE have no sql and cannot be dropped,
        // so they are not listed.
        auto existing = db.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
        if (!existing) return existing.error();
        for (const auto& row : existing.value()) {
            const std::string* name = row[0].string();
            const std::string* sql = row[1].string();
            if (name == nullptr || sql == nullptr) continue;
            // Both name and statement must match. An index whose columns changed under the same
            // name is dropped here and built anew below, which is why the drops come before the
            // creates.
            const bool kept = std::any_of(definitions.begin(), definitions.end(), [&](const auto& definition) {
                return definition.name == *name && definition.sql == *sql;
            });
            if (kept) continue;
            if (auto error = db.execute(std::string_view("DROP INDEX " + SchemaMapping::quote(*name)))) return error;
        }
        for (const auto& sql : store->schema_->indexStatements()) {
            if (auto error = db.execute(std::string_view(sql))) return error;
        }
        return std::nullopt;
    };

    std::optional<Error> error;
    // Version 0 alone does not prove a new file, since it is SQLite's default; with tables present
    // the file is someone else's or unknown and falls to the last branch.
    if (version == 0 && tableCount == 0) {
        error = inTransaction([&]() -> std::optional<Error> {
            for (const auto& sql : store->schema_->createStatements()) {
                if (auto e = db.execute(std::string_view(sql))) return e;
            }
            if (auto e = createIndexes()) return e;
            // Set in the same transaction as the tables, so a file bearing this version has its
            // full schema.
            return db.setUserVersion(model->version());
        });
    } else if (version == model->version()) {
        // The order matters: verifySchema() demands the folded columns that addFoldedColumns() may
        // first have to add, and the indexes can name those columns.
        error = inTransaction([&]() -> std::optional<Error> {
            if (auto e = store->addFoldedColumns()) return e;
            if (auto e = store->verifySchema()) return e;
            return createIndexes();
        });
    } else if (version > 0 && version < model->version()) {
        // The whole chain is checked before anything is changed. From version 2 to a model at 5,
        // the migrations for 2, 3 and 4 must all exist.
        for (std::int64_t v = version; v < model->version(); ++v) {
            if (model->migration(v) == nullptr) {
                return failed(Failure::Unusable,
                              StoreError::make(StoreErrorCode::UnknownSchemaVersion,
                                               "No migration from schema version " + std::to_string(v)));
            }
        }
        error = inTransaction([&]() -> std::optional<Error> {
            // All steps share one transaction: if the one for 4 fails, the work of 2 and 3 is
            // undone as well and the file stays at version 2.
            for (std::int64_t v = version; v < model->version(); ++v) {
                if (auto e = (*model->migration(v))(db)) {
                    // Decides how classify() will see the failure. Errors with no SQLite code,
                    // damage codes and those not listed below, such as a broken constraint, are
                    // wrapped as MigrationFailed and make the file Unusable.
                    if (auto code = StoreError::sqliteResultCode(*e); code && !StoreError::isUnusableFileCode(*code)) {
                        const int primary = *code & 0xff;
                        // A step that failed for want of disk, or a lock, may succeed later.
                        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_FULL ||
                            primary == SQLITE_IOERR || primary == SQLITE_NOMEM || primary == SQLITE_READONLY) {
                            // Returned as it came, with its SQLite code, so that it counts as
                            // Transient and the file is kept.
                            return e;
                        }
                    }
                    return StoreError::make(StoreErrorCode::MigrationFailed, "Migration from schema version " +
                                                                                 std::to_string(v) +
                                                                                 " failed: " + e->localizedDescription());
                }
            }
            // Runs on the tables as the migrations left them, so a migration need not add the
            // folded columns itself, but every other column of the model has to be there by now or
            // verifySchema() rejects the file.
            if (auto e = store->addFoldedColumns()) return e;
            if (auto e = store->verifySchema()) return e;
            if (auto e = createIndexes()) return e;
            return db.setUserVersion(model->version());
        });
    } else {
        // Reached by a file newer than the model, such as 6 against 5, by a negative version and
        // by version 0 with tables in it. The file is left unmigrated.
        return failed(Failure::Unusable,
                      StoreError::make(StoreErrorCode::UnknownSchemaVersion,
                                       "The store has schema version " + std::to_string(version) +
                                           (version == 0 ? " with unknown tables" : "") + "; this model has version " +
                                           std::to_string(model->version())));
    }
    // The transaction has already been rolled back; the store and its connection go when this
    // returns.
    if (error) return failed(classify(*error), *error);
    // Only a store with a path gets a size limit for its log and a checkpointer; in memory SQLite
    // keeps no write-ahead log.
    if (!store->path_.empty()) {
        if (auto limited = db.execute("PRAGMA journal_size_limit = " + std::to_string(LogBytesKept))) {
            return failed(classify(*limited), *limited);
        }
        store->checkpointer_ =
            std::make_unique<WalCheckpointer>(store->path_, db.handle(), PagesPerCheckpoint, PagesAtMost, PagesCap);
    }

    OpenResult result;
    result.store = std::move(store);
    return result;
}

namespace {
constexpr const char* kMetadataTable = "Z_METADATA";
}

// Takes the database as an argument, so it needs no open store. Reading does not create the table:
// while it is absent the result is an empty map, not an error.
Result<StoreFile::Metadata> StoreFile::readMetadata(Database& database) {
    auto exists = database.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                 {Value(kMetadataTable)});
    if (!exists) return exists.error();
    Metadata found;
    if (exists.value()[0][0].integer().value_or(0) == 0) return found;
    auto rows = database.query("SELECT \"key\", \"value\" FROM " + SchemaMapping::quote(kMetadataTable));
    if (!rows) return rows.error();
    for (auto& row : rows.value()) {
        // A row whose key is not text is passed over. The value is moved out of the row, which is
        // not used again.
        if (const auto* key = row[0].string()) found.insert_or_assign(*key, std::move(row[1]));
    }
    return found;
}

Result<StoreFile::Metadata> StoreFile::metadata() { return readMetadata(*database_); }

// The table is made on the first write and is not part of the mapping. Its value column has no
// declared type, so SQLite stores each value in the form it was bound and does not convert it, for
// example, from text to number.
std::optional<Error> StoreFile::setMetadata(const std::string& key, const Value& value) {
    const auto table = SchemaMapping::quote(kMetadataTable);
    if (auto error = database_->execute(std::string_view(
            "CREATE TABLE IF NOT EXISTS " + table + " (\"key\" TEXT PRIMARY KEY NOT NULL, \"value\")")))
        return error;
    // An existing key is overwritten. A null value still writes a row; it does not remove the key.
    return database_->execute("INSERT OR REPLACE INTO " + table + " (\"key\", \"value\") VALUES (?, ?)",
                              {Value(key), value});
}

// Expects to run inside the caller's transaction. A column that is present is taken as filled, so
// adding it and filling it must succeed or fail together. On a file that is up to date it changes
// nothing.
std::optional<Error> StoreFile::addFoldedColumns() {
    // Files written before the folded copies indexed orvanta_fold(...) expressions, which
    // standard SQLite tools cannot evaluate: those indexes go, and the copies are filled in.
    auto indexes = database_->query("SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE '%orvanta_fold(%'");
    if (!indexes) return indexes.error();
    for (const auto& row : indexes.value()) {
        const std::string* name = row[0].string();
        if (name == nullptr) continue;
        if (auto error = database_->execute("DROP INDEX " + SchemaMapping::quote(*name))) return error;
    }
    for (const auto& table : schema_->tables()) {
        if (table.foldedColumns.empty()) continue;
        // Strips the quotes, turning "\"Note\"" into "Note": the name is bound as a value here,
        // where quotes would count as part of it.
        const std::string plainName = table.quotedName.substr(1, table.quotedName.size() - 2);
        auto rows = database_->query("SELECT name FROM pragma_table_info(?)", {Value(plainName)});
        if (!rows) return rows.error();
        // A missing table is the schema check's to report.
        if (rows.value().empty()) continue;
        for (const auto& folded : table.foldedColumns) {
            bool present = false;
            for (const auto& row : rows.value()) {
                if (const std::string* name = row[0].string(); name && *name == folded.name) present = true;
            }
            // Makes repeated opens cheap, as the table is rewritten only when its column is new.
            if (present) continue;
            const std::string column = SchemaMapping::quote(folded.name);
            // sourceColumn is an index into the table's columns, so with 3 the copy is made from
            // columns[3].
            const std::string source =
                SchemaMapping::quote(table.columns[static_cast<std::size_t>(folded.sourceColumn)].name);
            if (auto error = database_->execute("ALTER TABLE " + table.quotedName + " ADD COLUMN " + column + " TEXT")) {
                return error;
            }
            // ADD COLUMN leaves NULL in the existing rows, which an index on the column would not
            // match by their text. The connection must know the fold function for this statement
            // to run.
            if (auto error = database_->execute("UPDATE " + table.quotedName + " SET " + column + " = orvanta_fold(" +
                                                source + ")")) {
                return error;
            }
        }
    }
    return std::nullopt;
}

// Checks names only: types are not compared, and columns the model does not know are accepted. A
// missing table yields no rows, so it is reported as lacking its first column. The error is
// UnusableFile, which classify() turns into Unusable.
std::optional<Error> StoreFile::verifySchema() {
    const auto check = [&](const std::string& quotedTable, const std::vector<std::string>& columns) -> std::optional<Error> {
        // The unquoted name is the model's identifier: quoting only doubled nothing.
        const std::string table = quotedTable.substr(1, quotedTable.size() - 2);
        auto rows = database_->query("SELECT name FROM pragma_table_info(?)", {Value(table)});
        if (!rows) return rows.error();
        for (const auto& column : columns) {
            bool found = false;
            for (const auto& row : rows.value()) {
                if (const std::string* name = row[0].string(); name && *name == column) found = true;
            }
            if (!found) {
                return StoreError::make(StoreErrorCode::UnusableFile,
                                        "The store's table " + table + " lacks the column " + column);
            }
        }
        return std::nullopt;
    };
    for (const auto& table : schema_->tables()) {
        std::vector<std::string> columns;
        for (const auto& column : table.columns) columns.push_back(column.name);
        for (const auto& folded : table.foldedColumns) columns.push_back(folded.name);
        if (auto error = check(table.quotedName, columns)) return error;
    }
    for (const auto& join : schema_->joinTables()) {
        // Join tables have the same three columns whatever the relationship, and "ord" is required
        // even where the relationship is not ordered.
        if (auto error = check(join.quotedName, {"src", "dst", "ord"})) return error;
    }
    return std::nullopt;
}

// Counts per root entity, because sub-entities share its table and so must share its keys. The
// first call reads the highest key and later ones only count up: with 7 in the table it returns 8,
// then 9. An empty table has a NULL maximum, taken as 0, so its first key is 1. A reserved key
// that is never saved is not given out again by this store.
std::int64_t StoreFile::reservePrimaryKey(const EntityDescription& entity) {
    const auto index = static_cast<std::size_t>(entity.rootEntity().index());
    std::int64_t& next = nextKey_[index];
    if (next == 0) {
        const auto& table = schema_->table(entity);
        auto rows = database_->query("SELECT max(\"_pk\") FROM " + table.quotedName);
        std::int64_t maximum = 0;
        if (rows && !rows.value().empty()) maximum = rows.value()[0][0].integer().value_or(0);
        next = maximum + 1;
    }
    return next++;
}

// Tries all four files even after a failure and returns the first error, so one stubborn file does
// not keep the others in place. A file that does not exist is no error, as remove() then leaves ec
// clear.
std::optional<Error> StoreFile::destroy(const std::filesystem::path& path) {
    std::optional<Error> first;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ec;
        std::filesystem::remove(path.string() + suffix, ec);
        // Gone whatever the call said (a log SQLite removed on close): nothing is left of it.
        if (ec) {
            std::error_code looked;
            // Looks at the directory entry itself without following a link, so a link whose target
            // is gone still counts as left behind.
            const auto left = std::filesystem::symlink_status(path.string() + suffix, looked);
            if (left.type() == std::filesystem::file_type::not_found) continue;
        }
        if (ec && !first) {
            first = StoreError::sqlite(SQLITE_IOERR, "Cannot remove " + path.string() + suffix + ": " + ec.message());
        }
    }
    return first;
}

}  // namespace platform::store
