#pragma once

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace orvanta::bench {

// The library's store in a temporary application container, open for as long as this lives and
// removed with it. A benchmark program cannot go on without it: it exits when the store does not
// open. Declare it first in its owner, so that it is closed last.
class BenchStore {
public:
    explicit BenchStore(const std::string& name)
        : root_(std::filesystem::temp_directory_path() /
                ("orvanta-bench-" + name + "-" + std::to_string(std::random_device{}()))) {
        openStack(root_);
    }

    // The library's store stack over the application container at root (an existing one is
    // opened as it is); exits when the store does not open.
    static void openStack(const std::filesystem::path& root) {
        platform::foundation::ApplicationContainer::shared().setRoot(root / "app");
        platform::security::Keychain::shared().setDirectory(root / "Keychain");
        platform::foundation::Bundle::registerBundle(
            bundleIdentifier, std::filesystem::path(ORVANTA_SOURCE_DIR) / "resources");
        QVUserDefaults::standard()->setBool(true, QVUserDefaultsKey::HAS_INSTALLED_APP);
        if (!DataManager::instance().initialize()) {
            std::fprintf(stderr, "The store did not open\n");
            std::exit(1);
        }
    }

    ~BenchStore() {
        DataManager::instance().resetStack();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    BenchStore(const BenchStore&) = delete;
    BenchStore& operator=(const BenchStore&) = delete;

private:
    std::filesystem::path root_;
};

// A message list's owner that shows every conversation it is offered and lets every change go
// by; a benchmark overrides the calls it counts.
class BenchListOwner : public QVFetchedResultControllerDelegate {
public:
    void qvFetchedControllerDidChangeSection(QVFetchedResultController&, const platform::store::FetchedResultsSectionInfo&,
                                             std::size_t, ChangeType) override {}
    void qvFetchedControllerDidChangeObject(QVFetchedResultController&, const std::shared_ptr<platform::store::ManagedObject>&,
                                            const std::optional<IndexPath>&, ChangeType,
                                            const std::optional<IndexPath>&) override {}
    void qvFetchedControllerWillChangeContent(QVFetchedResultController&) override {}
    void qvFetchedControllerDidChangeContent(QVFetchedResultController&) override {}
    void qvFetchedControllerDidInsert(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override {}
    void qvFetchedControllerDidReplace(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                       const IndexPath&) override {}
    void qvFetchedControllerDidRemove(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override {}
    std::vector<std::string> qvFetchedControllerGetConversationIDsToDisplay(
        const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool) override {
        std::vector<std::string> ids;
        for (const auto& conversation : from) ids.push_back(conversation->handlerId());
        return ids;
    }
};

}  // namespace orvanta::bench
