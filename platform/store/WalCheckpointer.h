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
//
// The log starts over from its beginning only when a write begins after every frame was
// copied back. Under a steady stream of commits the thread's checkpoint never catches up (the
// writer appends while it copies): once the log reaches a hard limit the writer copies it back
// itself right after its commit, as SQLite's own automatic checkpoint would, and the next
// write starts the log over. The log so stays under that limit whatever the load.
class WalCheckpointer {
public:
    // Takes over writer's checkpoints (the automatic ones stop). writer must outlive this.
    // pagesPerCheckpoint wakes the thread; pagesAtMost makes the writer copy back itself.
    WalCheckpointer(std::filesystem::path path, sqlite3* writer, int pagesPerCheckpoint, int pagesAtMost);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Checkpoints the thread ran so far (tests and benchmarks).
    int completed() const;
    // Frames of the log in the database after the thread's last checkpoint; -1 when it could
    // not copy anything (tests and benchmarks).
    int lastCopied() const;
    // Checkpoints the writer ran itself at the hard limit (tests and benchmarks).
    int writerCheckpoints() const;

private:
    static int afterCommit(void* self, sqlite3* connection, const char* database, int pages);
    void run();

    std::filesystem::path path_;
    sqlite3* writer_;
    int threshold_;
    int limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Held for the length of any checkpoint: one connection copies at a time, and the writer's
    // own waits for the thread's to end instead of finding the log busy.
    std::mutex copying_;
    bool due_ = false;
    bool stop_ = false;
    int completed_ = 0;
    int lastCopied_ = -1;
    int writerCheckpoints_ = 0;
    std::thread thread_;
};

}  // namespace platform::store
