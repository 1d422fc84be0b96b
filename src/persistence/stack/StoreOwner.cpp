/*
 * Finds out whose a store is and whether a password opens it. Reading takes the two metadata
 * entries first and searches the rows only for what they lack, gathering it all in one Found. The
 * two judgements then work from that Found alone and never touch the database. The keep methods
 * write the same metadata entries, so a later read finds them and skips the search.
 */
#include "persistence/stack/StoreOwner.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/security/EncryptionManager.h"
#include "platform/store/Database.h"
#include "platform/store/SchemaMapping.h"
#include "platform/store/StoreFile.h"

#include <sqlite3.h>

#include <algorithm>

namespace orvanta {

using platform::store::Database;
using platform::store::Result;
using platform::store::SchemaMapping;
using platform::store::StoreFile;
using platform::store::Value;

namespace {

// The first non-empty value of a sealed column; nothing when every row has none.
Result<std::optional<StoreOwner::Bytes>> firstSealed(Database& database, const char* table, const char* column) {
    // In SQL the length of a null is null, which fails the comparison, so this one condition
    // passes over both null and empty values.
    auto rows = database.query("SELECT " + SchemaMapping::quote(column) + " FROM " + SchemaMapping::quote(table) +
                               " WHERE length(" + SchemaMapping::quote(column) + ") > 0 LIMIT 1");
    if (!rows) return rows.error();
    if (rows.value().empty() || !rows.value()[0][0].data()) return std::optional<StoreOwner::Bytes>();
    return std::optional<StoreOwner::Bytes>(*rows.value()[0][0].data());
}

// The consumers a store's rows name: its conversations' consumer and its users of the consumer's type.
Result<std::vector<std::string>> consumersInRows(Database& database) {
    const auto quote = [](const char* name) { return SchemaMapping::quote(name); };
    const auto conversations = quote(QVConversationEntity::ENTITY_NAME);
    const auto consumer = quote(QVConversationEntity::Keys::consumerId);
    // UNION drops duplicates, so a consumer named by ten conversations and by its own user row is
    // listed once.
    auto rows = database.query("SELECT " + consumer + " FROM " + conversations + " WHERE length(" + consumer +
                                   ") > 0 UNION SELECT \"uid\" FROM " + quote(QVUserEntity::ENTITY_NAME) +
                                   " WHERE \"typeRaw\" = ? AND length(\"uid\") > 0",
                               {Value(std::string(rawValue(QVUserEntity::UserType::Consumer)))});
    if (!rows) return rows.error();
    std::vector<std::string> consumers;
    for (const auto& row : rows.value()) {
        if (const auto* named = row[0].string()) consumers.push_back(*named);
    }
    return consumers;
}

}  // namespace

Result<StoreOwner::Found> StoreOwner::read(const std::filesystem::path& path) {
    // Read-write, so that a log left by a process that was killed is read with the file. No row
    // is written, but closing the connection moves that log into the file: the caller reads it
    // only once its start is to go on.
    auto opened = Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!opened) return opened.error();
    auto& database = *opened.value();
    // Waits up to two seconds for a lock held by another connection, where SQLite would otherwise
    // report the store busy at once.
    if (auto error = database.execute(std::string_view("PRAGMA busy_timeout = 2000"))) return *error;
    return read(database);
}

// Any query that fails ends the read with its error, so a caller never judges a store by a
// half-filled Found.
Result<StoreOwner::Found> StoreOwner::read(Database& database) {
    auto metadata = StoreFile::readMetadata(database);
    if (!metadata) return metadata.error();
    Found found;
    // An entry that holds no bytes counts as absent, which leads to the search for a sealed text
    // below.
    if (const auto kept = metadata.value().find(PasswordCheckKey); kept != metadata.value().end() && kept->second.data())
        found.passwordCheck = *kept->second.data();
    if (const auto kept = metadata.value().find(ConsumerKey); kept != metadata.value().end() && kept->second.string())
        found.consumer = *kept->second.string();
    // A SELECT of EXISTS without a table gives exactly one row even when both tables are empty, so
    // the first cell can be read without checking for rows.
    auto history = database.query("SELECT EXISTS (SELECT 1 FROM " + SchemaMapping::quote(QVConversationEntity::ENTITY_NAME) +
                                  ") OR EXISTS (SELECT 1 FROM " + SchemaMapping::quote(QVMessageEntity::ENTITY_NAME) + ")");
    if (!history) return history.error();
    found.holdsHistory = history.value()[0][0].boolean().value_or(false);
    if (!found.consumer) {
        auto named = consumersInRows(database);
        if (!named) return named.error();
        found.consumersInRows = std::move(named).value();
    }
    if (!found.passwordCheck) {
        // Message contents are tried first, and a conversation's last message only when no message
        // holds one. One sealed text is enough, so the loop stops at the first.
        for (const auto& [table, column] : {std::pair{QVMessageEntity::ENTITY_NAME, "content"},
                                            std::pair{QVConversationEntity::ENTITY_NAME, "lastMessage"}}) {
            auto sealed = firstSealed(database, table, column);
            if (!sealed) return sealed.error();
            if ((found.sealedText = std::move(sealed).value())) break;
        }
    }
    return found;
}

bool StoreOwner::readableWith(const Found& found, std::string_view password) {
    // The kept check decides alone, even when it does not open; a sealed text is tried only in a
    // store without one.
    if (found.passwordCheck) return EncryptionManager::opens(*found.passwordCheck, password);
    if (found.sealedText) return platform::security::Crypto::decrypt(*found.sealedText, password).ok();
    return true;
}

bool StoreOwner::belongsToAnother(const Found& found, const std::optional<std::string>& consumer) {
    // Compares two optionals, so a store that keeps a consumer belongs to another when none is
    // known.
    if (found.consumer) return found.consumer != consumer;
    if (found.consumersInRows.empty()) return false;
    // With rows naming A and B, consumer B gives false, while consumer C, or no consumer at all,
    // gives true.
    return !consumer || std::find(found.consumersInRows.begin(), found.consumersInRows.end(), *consumer) ==
                            found.consumersInRows.end();
}

// The check is stored as given, so the caller must have sealed it with this same password. One
// kept under a different password no longer opens and is replaced. When the metadata cannot be
// read, the write is still attempted.
void StoreOwner::keepPassword(StoreFile& store, std::string_view password, const Bytes& check) {
    if (auto kept = store.metadata(); kept) {
        const auto found = kept.value().find(PasswordCheckKey);
        if (found != kept.value().end() && found->second.data() &&
            EncryptionManager::opens(*found->second.data(), password))
            return;
    }
    // Without it a store restored beside another keychain is told by its texts only.
    if (auto error = store.setMetadata(PasswordCheckKey, Value(check)))
        QVLOG_WARNING("Cannot keep the store's password check in the store: " + error->localizedDescription());
}

// Writes only when the kept consumer is missing or differs, replacing the old one. A failed write
// is logged and not returned, so the caller cannot tell from here that the store still lacks it.
void StoreOwner::keepConsumer(StoreFile& store, const std::string& consumer) {
    if (auto kept = store.metadata(); kept) {
        const auto found = kept.value().find(ConsumerKey);
        if (found != kept.value().end() && found->second.string() && *found->second.string() == consumer) return;
    }
    if (auto error = store.setMetadata(ConsumerKey, Value(consumer)))
        QVLOG_WARNING("Cannot keep the store's consumer in the store: " + error->localizedDescription());
}

}  // namespace orvanta
