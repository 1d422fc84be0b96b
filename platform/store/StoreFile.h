#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/Database.h"
#include "platform/store/SchemaMapping.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <optional>
#include <vector>

namespace platform::store {

class EntityDescription;
class Model;
class WalCheckpointer;

// An open SQLite store of a model: the file (created with mode 0600, in WAL mode, its
// companions inheriting the mode), its schema at the model's version, and the keys handed
// out for new rows. Contexts work on it.
class StoreFile {
public:
    enum class Failure {
        None,
        // Not a database, damaged, or of a schema version this model cannot migrate: only
        // destroying and recreating the file gets a store again.
        Unusable,
        // Locked, disk full, no permission, no such folder...: the file is kept; try later.
        Transient,
    };

    struct OpenResult {
        std::shared_ptr<StoreFile> store;
        Failure failure = Failure::None;
        std::optional<foundation::Error> error;

        bool ok() const { return store != nullptr; }
        bool needsRecovery() const { return failure == Failure::Unusable; }
    };

    static OpenResult open(const std::filesystem::path& path, std::shared_ptr<const Model> model);
    static OpenResult openInMemory(std::shared_ptr<const Model> model);

    // Removes the database with its -wal, -shm and -journal files. Close every store of the
    // path first. A file that is not there is not an error.
    static std::optional<foundation::Error> destroy(const std::filesystem::path& path);

    const std::shared_ptr<const Model>& model() const { return model_; }
    const SchemaMapping& schema() const { return *schema_; }
    Database& database() { return *database_; }
    const std::filesystem::path& path() const { return path_; }

    // What the store says of itself beside its rows (whose it is, a check of the password its
    // values are sealed with), by key, in a table of its own that no entity maps. Nothing is kept
    // until a value is set. readMetadata reads it through a connection of the caller's, so that
    // a file can be judged before any store opens it.
    using Metadata = std::map<std::string, Value>;
    Result<Metadata> metadata();
    std::optional<foundation::Error> setMetadata(const std::string& key, const Value& value);
    static Result<Metadata> readMetadata(Database& database);

    // A key for a new row of the root entity's table; never handed out twice by this store.
    std::int64_t reservePrimaryKey(const EntityDescription& entity);

    struct Key {
        explicit Key() = default;
    };
    StoreFile(Key, std::filesystem::path path, std::shared_ptr<const Model> model,
              std::shared_ptr<SchemaMapping> schema, std::unique_ptr<Database> database);
    ~StoreFile();

    // Pages the write-ahead log grows by before it is copied back into the database, off the
    // main queue.
    static constexpr int PagesPerCheckpoint = 250;
    // Pages the log may reach under a stream of commits without a pause before it awaits its
    // copy (about 3 MB of 4 KB pages): saves that can wait then do (logAwaitsCopy()).
    static constexpr int PagesAtMost = 750;
    // Pages at which the writer copies the log back itself, after the thread's copy: the log
    // stays under 4 MB whoever writes.
    static constexpr int PagesCap = 900;
    // Bytes a log that grew past its usual size (one large transaction, a file written by an
    // earlier version) is cut back to once it starts over: above what PagesCap needs, so that
    // the usual log is never cut and grown again.
    static constexpr std::int64_t LogBytesKept = 3840 * 1024;
    // Whether the log reached its limit and waits for the thread to copy it back. A commit made
    // before then writes on, and one at the cap copies the log back on the main queue: a save
    // that can wait should, until afterLogCopied() calls.
    bool logAwaitsCopy() const;
    // Runs done on the main queue once the log is copied back (soon when it does not await its
    // copy, or when the store closes first).
    void afterLogCopied(std::function<void()> done);
    // Checkpoints run for this store so far, off the main queue.
    int checkpointsCompleted() const;
    // Frames of the log in the database after the last of those; -1 when it copied nothing.
    int lastCheckpointCopied() const;
    // Whether the last of those copied the whole log back (tests).
    bool checkpointCaughtUp() const;
    // Checkpoints the main queue's connection had to run itself, the log at its limit, and the
    // time they took (tests and benchmarks).
    int writerCheckpoints() const;
    double writerCheckpointSeconds() const;
    // Frames of the log those copied that the thread had not.
    int writerCheckpointFrames() const;

private:
    static OpenResult prepare(std::filesystem::path path, std::shared_ptr<const Model> model,
                              std::unique_ptr<Database> database, std::shared_ptr<SchemaMapping> schema);
    std::optional<foundation::Error> verifySchema();
    // Gives a file of this schema version the folded copies its indexes need.
    std::optional<foundation::Error> addFoldedColumns();

    std::filesystem::path path_;
    std::shared_ptr<const Model> model_;
    std::shared_ptr<SchemaMapping> schema_;
    std::unique_ptr<Database> database_;
    std::vector<std::int64_t> nextKey_;
    // Declared after the connection it watches, so that it stops first.
    std::unique_ptr<WalCheckpointer> checkpointer_;
};

}  // namespace platform::store
