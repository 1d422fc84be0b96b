/*
 * Resolves an account id to a stored brand and repairs or creates the account and brand records on
 * the way. The store decides each lookup; the brands map only collects the results. instance()
 * fills that map once from the store, while object() gives the bare manager without touching the
 * store.
 */
#include "persistence/managers/BrandManager.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVAccountEntity.h"
#include "persistence/entities/QVBrandEntity.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/foundation/Date.h"
#include "platform/store/Key.h"

namespace orvanta {

using platform::store::key;

BrandManager& BrandManager::object() {
    static BrandManager& manager = *new BrandManager();  // Never destroyed: objects that go at exit may still use it.
    return manager;
}

BrandManager& BrandManager::instance() {
    auto& manager = object();
    if (manager.loadOnNextUse_) {
        // Cleared before the query, so a call to instance() made while the brands load does not
        // start a second load.
        manager.loadOnNextUse_ = false;
        for (auto& brand : DataManager::instance().queryEntities<QVBrandEntity>()) {
            manager.brands[brand->uid()] = brand;
        }
    }
    return manager;
}

void BrandManager::resetForTesting() {
    // Goes through object() because instance() would query the store just to have the result
    // thrown away.
    auto& manager = object();
    manager.brands.clear();
    manager.loadOnNextUse_ = true;
}

std::shared_ptr<QVBrandEntity> BrandManager::getOrCreateBrandByAccountID(const std::string& accountID) {
    auto& data = DataManager::instance();
    auto account = data.queryEntity<QVAccountEntity>(key("accountId").equalsIgnoringCase(accountID));
    if (account) {
        if (auto brand = account->brand()) {
            // A linked brand is returned as stored: name, hidden flag and join date are not
            // written again. The key is the caller's spelling, so "Acme" and "acme" can become two
            // entries for one brand.
            brands[accountID] = brand;
            return brand;
        }
        // An account whose brand is gone: it is linked again below, as a new account would be.
        QVLOG_WARNING("Account without brand, linking it again: " + ManagedObjectAdditions::describe(*account));
    } else {
        account = data.createObject<QVAccountEntity>(true);
        if (!account) return nullptr;
    }

    // An unlinked or new account may still have a brand under this uid, and reusing it avoids a
    // second record. Unlike the account lookup, the id is not matched here regardless of letter
    // case.
    auto brand = data.queryEntity<QVBrandEntity>(DataManager::uidPredicate(accountID));
    if (!brand) {
        brand = data.createObject<QVBrandEntity>(true);
        if (!brand) return nullptr;
        brand->setUid(accountID);
    }
    // These three values are written to a found brand as well as to a new one, so linking again
    // also restarts its join date.
    brand->setName(CoreSettings::shared().brandName);
    brand->setHidden(false);
    brand->setDateJoined(platform::foundation::Date::now());

    // A found account keeps the spelling it was stored with; only a new one takes the caller's.
    if (!account->accountId()) account->setAccountId(accountID);
    account->setBrand(brand);
    brands[accountID] = brand;
    ManagedObjectAdditions::saveContext(account);
    return brand;
}

// loadOnNextUse_ stays false, so instance() does not reload the stored brands; entries come back
// one lookup at a time.
void BrandManager::clearManager() {
    QVLOG_TRACE("BrandManager - clearManager");
    brands.clear();
}

}  // namespace orvanta
