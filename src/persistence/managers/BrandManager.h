#pragma once

#include "persistence/stack/GeneralManagerProtocol.h"

#include <map>
#include <memory>
#include <string>

namespace orvanta {

class QVBrandEntity;

// Turns an account id, as the host names its brand, into the stored brand record, making the
// brand and an account record that points to it on first use. Accounts match without regard
// to letter case; brands by their uid exactly. Main queue only, like the store.
class BrandManager final : public GeneralManagerProtocol {
public:
    // On first use: every stored brand, under its uid.
    static BrandManager& instance();

    BrandManager(const BrandManager&) = delete;
    BrandManager& operator=(const BrandManager&) = delete;

    // The brand of the account whose id equals accountID ignoring case. Without such an
    // account: a new account, linked to the brand whose uid equals accountID exactly (made when
    // missing), which gets the configured brand name, hidden false and the join date now; the
    // save is scheduled on the main queue. Without a store the records are detached and never
    // stored. Null only when the model has no brand entity.
    std::shared_ptr<QVBrandEntity> getOrCreateBrandByAccountID(const std::string& accountID);

    // Forgets the brands it holds; later lookups fill the map again.
    void clearManager() override;

    // Brands by uid or by account id (in the letter case the caller used). Nothing reads it:
    // every lookup goes to the store.
    std::map<std::string, std::shared_ptr<QVBrandEntity>> brands;

    // Back to the state of a new process: the next instance() holds the stored brands again
    // (tests only).
    static void resetForTesting();

private:
    BrandManager() = default;
    // The one object, made without loading anything.
    static BrandManager& object();

    bool loadOnNextUse_ = true;
};

}  // namespace orvanta
