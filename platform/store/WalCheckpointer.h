#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace platform::store {

// Copies a store's write-ahead log back into its database on a thread and connection of its
// own, once the log has grown by a number of pages, so that no commit on the main queue waits
// for a checkpoint and its syncs. Passive checkpoints never block the writer; what a crash
// leaves in the log is recovered by the next open, as with any checkpoint.
class WalCheckpointer {
public:
    // Takes over writer's checkpoints (the automatic ones stop). writer must outlive this.
    WalCheckpointer(std::filesystem::path path, sqlite3* writer, int pagesPerCheckpoint);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Checkpoints run so far (tests and benchmarks).
    int completed() const;

private:
    static int afterCommit(void* self, sqlite3* connection, const char* database, int pages);
    void run();

    std::filesystem::path path_;
    sqlite3* writer_;
    int threshold_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stop_ = false;
    int completed_ = 0;
    std::thread thread_;
};

}  // namespace platform::store
