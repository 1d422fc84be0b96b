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
// copied back and synced. The thread copies again at once while it is behind, so any pause of
// the writer as long as one copy lets the log start over. Only a stream of commits without such
// a pause keeps it from catching up (the writer appends while it copies and syncs): once the
// log reaches a limit the writer copies the rest back itself right after a commit, as SQLite's
// own automatic checkpoint would, unless the thread is copying then; at the cap it waits for
// the thread's copy and copies the rest. The next write starts the log over, so the log stays
// under the cap whatever the load.
class WalCheckpointer {
public:
    // Takes over writer's checkpoints (the automatic ones stop). writer must outlive this.
    // pagesPerCheckpoint wakes the thread; pagesAtMost makes the writer copy back itself when
    // the thread is not copying; pagesCap makes it in any case.
    WalCheckpointer(std::filesystem::path path, sqlite3* writer, int pagesPerCheckpoint, int pagesAtMost,
                    int pagesCap);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Checkpoints the thread ran so far (tests and benchmarks).
    int completed() const;
    // Frames of the log in the database after the thread's last checkpoint; -1 when it could
    // not copy anything (tests and benchmarks).
    int lastCopied() const;
    // Whether the thread's last checkpoint copied every frame of the log and it has no other
    // under way or asked for (tests).
    bool caughtUp() const;
    // Checkpoints the writer ran itself at the hard limit (tests and benchmarks).
    int writerCheckpoints() const;
    // The time the writer spent in those, in seconds.
    double writerCheckpointSeconds() const;
    // Frames those copied that the thread had not copied before, about: the thread's last copy
    // may have ended just after the writer's began.
    int writerFrames() const;

private:
    static int afterCommit(void* self, sqlite3* connection, const char* database, int pages);
    void run();

    std::filesystem::path path_;
    sqlite3* writer_;
    int threshold_;
    int limit_;
    int cap_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Held for the length of any checkpoint: one connection copies at a time; the writer's own
    // runs only when the thread's is not under way, or at the cap after it.
    std::mutex copying_;
    bool due_ = false;
    bool stop_ = false;
    int completed_ = 0;
    int lastCopied_ = -1;
    bool caughtUp_ = false;
    bool running_ = false;
    int writerCheckpoints_ = 0;
    double writerCheckpointSeconds_ = 0;
    int writerFrames_ = 0;
    std::thread thread_;
};

}  // namespace platform::store
