#pragma once

#include <sqlite3.h>

#include <filesystem>

namespace orvanta::testing {

// A second connection inside a read transaction, as an old reader of the store would be: the
// log cannot be copied back past what it reads while it lives. Header-only: for test programs
// that link SQLite.
class LogHoldingReader {
public:
    explicit LogHoldingReader(const std::filesystem::path& store) {
        if (sqlite3_open_v2(store.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
        holding_ = sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LogHoldingReader() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
    LogHoldingReader(const LogHoldingReader&) = delete;
    LogHoldingReader& operator=(const LogHoldingReader&) = delete;

    bool holding() const { return holding_; }

private:
    sqlite3* db_ = nullptr;
    bool holding_ = false;
};

}  // namespace orvanta::testing
