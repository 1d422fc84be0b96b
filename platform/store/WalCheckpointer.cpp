#include "platform/store/WalCheckpointer.h"

#include <sqlite3.h>

namespace platform::store {

WalCheckpointer::WalCheckpointer(std::filesystem::path path, sqlite3* writer, int pagesPerCheckpoint,
                                 int pagesAtMost)
    : path_(std::move(path)), writer_(writer), threshold_(pagesPerCheckpoint), limit_(pagesAtMost) {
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
}

int WalCheckpointer::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

int WalCheckpointer::lastCopied() const {
    std::lock_guard lock(mutex_);
    return lastCopied_;
}

int WalCheckpointer::writerCheckpoints() const {
    std::lock_guard lock(mutex_);
    return writerCheckpoints_;
}

int WalCheckpointer::afterCommit(void* self, sqlite3* connection, const char* database, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (pages < checkpointer->threshold_) return SQLITE_OK;
    if (pages >= checkpointer->limit_) {
        // The commit is over and this connection holds no lock: the copy cannot deadlock.
        {
            std::lock_guard copying(checkpointer->copying_);
            sqlite3_wal_checkpoint_v2(connection, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        std::lock_guard lock(checkpointer->mutex_);
        ++checkpointer->writerCheckpoints_;
        return SQLITE_OK;
    }
    {
        std::lock_guard lock(checkpointer->mutex_);
        if (checkpointer->due_) return SQLITE_OK;
        checkpointer->due_ = true;
    }
    checkpointer->wake_.notify_one();
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    sqlite3* connection = nullptr;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return due_ || stop_; });
            if (stop_) break;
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
        if (connection != nullptr) {
            std::lock_guard copying(copying_);
            int frames = -1;
            if (sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) !=
                SQLITE_OK) {
                copied = -1;
            }
        }
        std::lock_guard lock(mutex_);
        due_ = false;
        lastCopied_ = copied;
        ++completed_;
    }
    if (connection != nullptr) sqlite3_close_v2(connection);
}

}  // namespace platform::store
