#pragma once

#include "platform/store/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::store {
class Database;
class StoreFile;
}

namespace orvanta {

// Whose a store file is, kept in the file itself so that it travels with the rows it describes
// (a backup restored in part brings it along with them): a value sealed with the password the
// store's values are sealed with, and the consumer the store belongs to. A store written before
// it kept them is judged by a text it holds and by the consumer its rows name, and is given them
// once that text opens. Read before any store opens the file; written into the open store. Main
// queue.
class StoreOwner {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr const char* PasswordCheckKey = "OrvantaStorePasswordCheck";
    static constexpr const char* ConsumerKey = "OrvantaStoreConsumerId";

    struct Found {
        // Sealed with the store's password; nothing in a store that keeps none yet.
        std::optional<Bytes> passwordCheck;
        // A sealed text the store holds: how a store that keeps no check is proven readable.
        std::optional<Bytes> sealedText;
        // The consumer the store belongs to; nothing when it keeps none yet.
        std::optional<std::string> consumer;
        // In a store that keeps no consumer, those its rows name (its conversations' consumer, its
        // users of the consumer's type): how whose it is is told.
        std::vector<std::string> consumersInRows;
        // Whether it holds a conversation or a message: a store without them is no history to lose.
        bool holdsHistory = false;
    };
    // Reads the store file at path, which no store has open yet. An error when the file cannot be
    // read as a store: the store's own start deals with it (kept, or made again).
    static platform::store::Result<Found> read(const std::filesystem::path& path);
    // The same, through a connection the caller has open on the store (the process's own store).
    static platform::store::Result<Found> read(platform::store::Database& database);
    // Whether password opens what the store holds sealed (a store with nothing sealed opens).
    static bool readableWith(const Found& found, std::string_view password);
    // Whether the store belongs to another consumer than consumer (nothing: none is known): the one
    // it keeps, or else one its rows name while none names consumer. A store that names none is
    // nobody's in particular.
    static bool belongsToAnother(const Found& found, const std::optional<std::string>& consumer);

    // Keeps in the open store a check sealed with password, unless it keeps one that opens.
    static void keepPassword(platform::store::StoreFile& store, std::string_view password, const Bytes& check);
    // Keeps in the open store the consumer it belongs to.
    static void keepConsumer(platform::store::StoreFile& store, const std::string& consumer);
};

}  // namespace orvanta
