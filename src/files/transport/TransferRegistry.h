#pragma once

#include "foundation/logging/LogsManager.h"
#include "platform/foundation/Error.h"
#include "session/support/DescriptionText.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta {

// One side's transfers under way, by URL string: one per URL, a new registration replacing the
// old one. Each registration has a number of its own, so a task that ends late reaches only its
// own transfer. The transfers' queues share it: a lock guards it, and no callback runs under it.
template <class Info>
class TransferRegistry {
public:
    // Registers info under the key; the number names this registration.
    std::uint64_t add(const std::string& key, std::shared_ptr<Info> info) {
        std::lock_guard lock(mutex_);
        const std::uint64_t transfer = nextTransfer_++;
        registered_[key] = Registered{transfer, std::move(info)};
        return transfer;
    }

    // The transfer's record while it is registered.
    std::shared_ptr<Info> find(const std::string& key, std::uint64_t transfer) const {
        std::lock_guard lock(mutex_);
        auto it = registered_.find(key);
        if (it == registered_.end() || it->second.transfer != transfer) return nullptr;
        return it->second.info;
    }

    // The transfer's record, which leaves the registry.
    std::shared_ptr<Info> take(const std::string& key, std::uint64_t transfer) {
        std::lock_guard lock(mutex_);
        auto it = registered_.find(key);
        if (it == registered_.end() || it->second.transfer != transfer) return nullptr;
        auto info = std::move(it->second.info);
        registered_.erase(it);
        return info;
    }

    // The end of a transfer's task; with an error, the transfer fails with it. A task only ever
    // fails its own transfer: an upload and a download of one URL stay apart.
    void didCompleteWithError(const std::string& key, std::uint64_t transfer,
                              const std::optional<platform::foundation::Error>& error) {
        QVLOG_INFO("File transfer task didCompleteWithError: " + DescriptionText::error(error) +
                   " for url: " + DescriptionText::urlForLog(key));
        if (!error) return;
        if (auto info = take(key, transfer); info && info->failure) info->failure(*error);
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return registered_.size();
    }

private:
    struct Registered {
        std::uint64_t transfer;
        std::shared_ptr<Info> info;
    };

    mutable std::mutex mutex_;
    std::uint64_t nextTransfer_ = 1;
    std::map<std::string, Registered> registered_;
};

}  // namespace orvanta
