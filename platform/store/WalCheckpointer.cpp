#include "platform/store/WalCheckpointer.h"

#include <sqlite3.h>

namespace platform::store {

WalCheckpointer::WalCheckpointer(std::filesystem::path path, sqlite3* writer, int pagesPerCheckpoint)
    : path_(std::move(path)), writer_(writer), threshold_(pagesPerCheckpoint) {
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

int WalCheckpointer::afterCommit(void* self, sqlite3*, const char*, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (pages < checkpointer->threshold_) return SQLITE_OK;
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
        if (connection == nullptr &&
            sqlite3_open_v2(path_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK) {
            sqlite3_close_v2(connection);
            connection = nullptr;
        }
        if (connection != nullptr) {
            sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        std::lock_guard lock(mutex_);
        due_ = false;
        ++completed_;
    }
    if (connection != nullptr) sqlite3_close_v2(connection);
}

}  // namespace platform::store
