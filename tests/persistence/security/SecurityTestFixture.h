/*
 * Gives each security test its own starting state. Keychain, encryption manager, string cache and
 * log capture are shared by the whole process, so SetUp points the keychain at a temporary folder
 * and empties the others, and TearDown undoes this.
 */
#pragma once

#include "foundation/logging/LogsManager.h"
#include "foundation/logging/LogsManagerDelegate.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/StringEncryptionTransformer.h"
#include "platform/security/Keychain.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::testing {


// A private keychain folder, no password in memory, an empty plaintext cache, logs captured.
class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        logs = LogCapture::shared();
        platform::security::Keychain::shared().setDirectory(keychainFolder());
        EncryptionManager::instance().clearManager();
        StringEncryptionTransformer::instance()->clearManager();
        // Comes last, so that lines logged by the resets above do not count in a test.
        logs->clear();
    }

    void TearDown() override {
        EncryptionManager::instance().clearManager();
        StringEncryptionTransformer::instance()->clearManager();
        // Detaches the shared keychain from the folder before the member temp is destroyed, which
        // happens after TearDown.
        platform::security::Keychain::shared().setDirectory({});
    }

    std::filesystem::path keychainFolder() const { return temp.path() / "Keychain"; }
    std::filesystem::path keychainFile() const { return keychainFolder() / platform::security::Keychain::FileName; }

    TemporaryDirectory temp;
    std::shared_ptr<LogCapture> logs;
};

}  // namespace orvanta::testing
