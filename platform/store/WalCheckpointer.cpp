#include "platform/store/WalCheckpointer.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace platform::store {

WalCheckpointer::WalCheckpointer(std::filesystem::path path, sqlite3* writer, int pagesPerCheckpoint,
                                 int pagesAtMost, int pagesCap)
    : path_(std::move(path)),
      writer_(writer),
      threshold_(pagesPerCheckpoint),
      limit_(pagesAtMost),
      cap_(std::max(pagesAtMost, pagesCap)) {
    thread_ = std::thread([this] { run(); });
    sqlite3_wal_hook(writer_, &WalCheckpointer::afterCommit, this);
}

WalCheckpointer::~WalCheckpointer() {
    sqlite3_wal_hook(writer_, nullptr, nullptr);
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Nobody copies from now on: whoever still waits goes on.
    copiedAll();
}

bool WalCheckpointer::awaitsCopy() const {
    std::lock_guard lock(mutex_);
    return awaiting_;
}

void WalCheckpointer::whenCopied(std::function<void()> done) {
    {
        std::unique_lock lock(mutex_);
        if (awaiting_ && !stop_) {
            waiting_.push_back(std::move(done));
            // A copy held back by a reader waits for a commit, and this writer waits for the
            // copy: ask for one.
            if (!due_) {
                due_ = true;
                lock.unlock();
                wake_.notify_one();
            }
            return;
        }
    }
    done();
}

void WalCheckpointer::copiedAll() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        awaiting_ = false;
        waiting.swap(waiting_);
    }
    for (auto& done : waiting) done();
}

int WalCheckpointer::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

int WalCheckpointer::lastCopied() const {
    std::lock_guard lock(mutex_);
    return lastCopied_;
}

bool WalCheckpointer::caughtUp() const {
    std::lock_guard lock(mutex_);
    return caughtUp_ && !due_ && !running_;
}

int WalCheckpointer::writerCheckpoints() const {
    std::lock_guard lock(mutex_);
    return writerCheckpoints_;
}

int WalCheckpointer::writerFrames() const {
    std::lock_guard lock(mutex_);
    return writerFrames_;
}

double WalCheckpointer::writerCheckpointSeconds() const {
    std::lock_guard lock(mutex_);
    return writerCheckpointSeconds_;
}

int WalCheckpointer::afterCommit(void* self, sqlite3* connection, const char* database, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    checkpointer->commits_.fetch_add(1, std::memory_order_relaxed);
    if (pages < checkpointer->threshold_) return SQLITE_OK;
    if (pages >= checkpointer->cap_) {
        // A writer that did not wait for the copy: it waits now for the thread's, then copies
        // the rest, so that the log stays bounded whatever the load. The commit is over and
        // this connection holds no lock: the copy cannot deadlock.
        std::unique_lock copying(checkpointer->copying_);
        const auto start = std::chrono::steady_clock::now();
        int frames = -1;
        int copied = -1;
        if (sqlite3_wal_checkpoint_v2(connection, database, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) != SQLITE_OK) {
            copied = -1;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        copying.unlock();
        {
            std::lock_guard lock(checkpointer->mutex_);
            // What the thread had not copied: the frames after its last copy of this log.
            const int base = checkpointer->lastCopied_;
            if (copied > 0) checkpointer->writerFrames_ += copied - (base >= 0 && base <= copied ? base : 0);
            ++checkpointer->writerCheckpoints_;
            checkpointer->writerCheckpointSeconds_ += took;
        }
        if (copied >= 0 && copied == frames) checkpointer->copiedAll();
        return SQLITE_OK;
    }
    {
        std::lock_guard lock(checkpointer->mutex_);
        if (pages >= checkpointer->limit_) checkpointer->awaiting_ = true;
        if (checkpointer->due_) return SQLITE_OK;
        checkpointer->due_ = true;
    }
    checkpointer->wake_.notify_one();
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    sqlite3* connection = nullptr;
    bool behind = false;
    int before = -1;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Still behind: copy again at once, so that the log starts over at the writer's first
            // pause rather than at its limit.
            if (!behind) wake_.wait(lock, [this] { return due_ || stop_; });
            if (stop_) break;
            // Taken now: a commit during the copy asks for the next one.
            due_ = false;
            running_ = true;
        }
        if (connection == nullptr) {
            // A connection opens the log with its first read: a checkpoint on one that has
            // read nothing yet finds no log and copies nothing.
            if (sqlite3_open_v2(path_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                    SQLITE_OK ||
                sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close_v2(connection);
                connection = nullptr;
            }
        }
        int copied = -1;
        int frames = -1;
        const std::uint64_t commitsBefore = commits_.load(std::memory_order_relaxed);
        if (connection != nullptr) {
            std::lock_guard copying(copying_);
            if (sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) !=
                SQLITE_OK) {
                copied = -1;
            }
        }
        // Behind the writer and getting on: once it pauses, the log is all copied and the
        // writer's next commit starts it over. A copy held back by a reader waits for a commit.
        behind = copied > before && copied < frames;
        before = copied < frames ? copied : -1;
        // Every frame the copy saw, and no commit since it began: the next write starts over.
        const bool all = copied >= 0 && copied == frames && commits_.load(std::memory_order_relaxed) == commitsBefore;
        {
            std::lock_guard lock(mutex_);
            lastCopied_ = copied;
            caughtUp_ = copied >= 0 && copied == frames;
            running_ = false;
            ++completed_;
        }
        if (all) copiedAll();
    }
    if (connection != nullptr) sqlite3_close_v2(connection);
}

}  // namespace platform::store
