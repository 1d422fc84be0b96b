/*
 * Turns an archivable object into an encrypted blob and back. Writing takes the object out of the
 * store value, archives it and hands the bytes to EncryptionManager; reading decrypts first and
 * unarchives after. A step that fails ends the conversion with nothing, so no half-converted value
 * reaches the caller.
 */
#include "persistence/security/ObjectEncryptionTransformer.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/security/EncryptionManager.h"
#include "persistence/security/PrintedValue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverCoding.h"

#include <any>
#include <memory>

namespace orvanta {

using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedArchiverCoding;

namespace {

std::shared_ptr<const KeyedArchiverCoding> archivableObject(const platform::store::Value& value) {
    const std::any* object = value.object();
    if (!object) return nullptr;
    // any_cast matches the exact stored type, so the const and non-const pointers each need their
    // own try. A shared_ptr to a derived class matches neither and counts as not archivable;
    // callers must convert it to the base pointer before wrapping it.
    if (const auto* coding = std::any_cast<std::shared_ptr<KeyedArchiverCoding>>(object)) return *coding;
    if (const auto* coding = std::any_cast<std::shared_ptr<const KeyedArchiverCoding>>(object)) return *coding;
    return nullptr;
}

}  // namespace

std::optional<platform::store::Bytes> ObjectEncryptionTransformer::transformedValue(
    const platform::store::Value& value) const {
    auto object = archivableObject(value);
    if (!object) {
        QVLOG_INFO("encryption object error - value is not an NSObject. value: " + printedValue(value));
        return std::nullopt;
    }
    auto archive = KeyedArchiver::archivedData(*object);
    if (!archive.ok()) {
        QVLOG_INFO("encryption object error - value could not be archived: " + archive.error->localizedDescription());
        return std::nullopt;
    }
    return EncryptionManager::instance().encryptData(archive.value);
}

std::optional<platform::store::Value> ObjectEncryptionTransformer::reverseTransformedValue(
    const platform::store::Bytes& data) const {
    auto plain = EncryptionManager::instance().decryptData(data);
    if (!plain) return std::nullopt;
    auto result = KeyedArchiver::unarchiveObject(*plain);
    if (!result.ok()) {
        QVLOG_INFO("decryption object error - archive could not be read: " + result.error->localizedDescription());
        return std::nullopt;
    }
    // Unarchiving can succeed and still give no object; returning nothing keeps a null pointer
    // from being wrapped as a value.
    if (!result.object) return std::nullopt;
    return platform::store::Value::object(std::any(result.object));
}

}  // namespace orvanta
