#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;

namespace platform::store {

// Copies a store's write-ahead log back into its database on a thread and connection of its
// own, once the log has grown by a number of pages, so that no commit on the main queue waits
// for a checkpoint and its syncs. Passive checkpoints never block the writer; what a crash
// leaves in the log is recovered by the next open, as with any checkpoint.
//
// The log starts over from its beginning only when a write begins after every frame was
// copied back and synced. The thread copies again at once while it is behind, so any pause of
// the writer as long as one copy lets the log start over. A stream of commits without such a
// pause keeps it from catching up (the writer appends while it copies and syncs): once the log
// reaches a limit it awaits its copy, and a writer that can wait (awaitsCopy(), whenCopied())
// holds its next commit until the thread has copied everything; that commit starts the log
// over. A writer that goes on regardless copies the rest back itself at the cap, after the
// thread's copy, so the log stays bounded whatever the load.
class WalCheckpointer {
public:
    // Takes over writer's checkpoints (the automatic ones stop). writer must outlive this.
    // pagesPerCheckpoint wakes the thread; from pagesAtMost the log awaits its copy; at
    // pagesCap the writer copies back itself.
    WalCheckpointer(std::filesystem::path path, sqlite3* writer, int pagesPerCheckpoint, int pagesAtMost,
                    int pagesCap);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Whether the log reached its limit and the thread has not copied it all back since.
    bool awaitsCopy() const;
    // Calls done once the whole log is copied back, from the thread that copied it (the
    // writer's at the cap), or at once when the log does not await its copy; asks the thread
    // for a copy. Calls still waiting when this stops are made then.
    void whenCopied(std::function<void()> done);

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
    // The log is all copied back: it no longer awaits its copy, and those waiting are told.
    void copiedAll();

    std::filesystem::path path_;
    sqlite3* writer_;
    int threshold_;
    int limit_;
    int cap_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Held for the length of any checkpoint: one connection copies at a time; the writer's own,
    // at the cap, after the thread's.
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
    bool awaiting_ = false;
    std::vector<std::function<void()>> waiting_;
    // Commits so far: a copy that saw every frame caught up only if none came while it ran.
    std::atomic<std::uint64_t> commits_{0};
    std::thread thread_;
};

}  // namespace platform::store
