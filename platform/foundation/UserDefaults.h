#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyValue.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

// A named suite of property-list values kept in one file under the application container's
// Library/Preferences. Every change is written through at once, atomically, to a file of
// mode 0600. A file that is there but cannot be read or parsed (no permission, cut short,
// malformed) is not an empty suite: the suite reads as empty, says why (readError()), and
// never writes over or removes the file, so that what it holds can still be recovered.
class UserDefaults {
public:
    using Dictionary = PropertyValue::Dictionary;
    using Array = PropertyValue::Array;
    using Data = PropertyValue::Data;

    // The application's own suite, named by the container's application identifier.
    static std::shared_ptr<UserDefaults> standard();
    // The one shared object of the suite name in the current application container (an empty
    // name is the standard suite). One whose file could not be read is read again.
    static std::shared_ptr<UserDefaults> suite(const std::string& name);
    // Forgets the shared objects: the next suite() reads its file again, as a new process
    // would. Objects already handed out keep working on their file.
    static void resetSharedSuites();
    // Where the suite's file lives in the application container.
    static std::filesystem::path fileForSuite(const std::string& name);

    // A suite kept in file, outside the shared objects. Reads the file at once.
    UserDefaults(std::string name, std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& suiteName() const { return name_; }
    const std::filesystem::path& filePath() const { return file_; }

    std::optional<PropertyValue> object(const std::string& key) const;
    // Only a stored string.
    std::optional<std::string> string(const std::string& key) const;
    // Converting like the platform does: numbers are true when not zero, strings "YES" and
    // "true" (any case) or a non-zero number; false when missing.
    bool boolean(const std::string& key) const;
    // Integers, reals in range (truncated), bools and numeric strings; 0 when missing.
    std::int64_t integer(const std::string& key) const;
    // Reals, integers, bools and numeric strings; 0 when missing.
    double doubleValue(const std::string& key) const;
    std::optional<Dictionary> dictionary(const std::string& key) const;
    std::optional<Array> array(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    Dictionary dictionaryRepresentation() const;

    // Stores value under key; a null value removes the key.
    void set(PropertyValue value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void removeObject(const std::string& key);
    // Drops every key of the named suite and its file.
    void removePersistentDomain(const std::string& name);
    // Replaces every key of the named suite with values in one write of its file: a reader (or
    // a process killed meanwhile) finds the old values or the new ones, never none. False when
    // the file could not be written (writeError()); the values are then the new ones in memory.
    bool setPersistentDomain(Dictionary values, const std::string& name);
    // Writes again when an earlier write failed; true when the file matches the values.
    bool synchronize();
    // Writes the values to the file now, changed or not: true proves the suite can be kept.
    bool writeNow();

    // Why the file is there but could not be read or parsed; nothing when it was read or there
    // was no file. While it is set every write fails and the file is left as it is.
    std::optional<Error> readError() const;
    // Why the last write failed (the file, the folder and the system's reason); nothing after
    // a write that succeeded.
    std::optional<Error> writeError() const;

private:
    void load();
    void clear();
    // With mutex_ held.
    bool writeLocked();

    const std::string name_;
    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    Dictionary values_;
    bool dirty_ = false;
    std::optional<Error> readError_;
    std::optional<Error> writeError_;
};

}  // namespace platform::foundation
