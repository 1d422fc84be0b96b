/*
 * Keeps named sets of property values in memory, each backed by one JSON file. A suite reads its
 * file once, when constructed; getters then answer from values_ under mutex_, and a change
 * rewrites the whole file through writeLocked(). A failed write leaves dirty_ set, so the next
 * change or synchronize() tries again. A failed read leaves readError_ set for the object's life,
 * and that blocks its writes. Shared objects sit in a registry with a mutex of its own, which is
 * taken before a suite's mutex; calling suite() with mutex_ held would reverse that order and risk
 * a deadlock.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/PlatformLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <unistd.h>

namespace platform::foundation {

namespace {

using Json = nlohmann::json;

// 16 MiB, applied both when the file is read and when its text is parsed.
constexpr std::size_t maxFileBytes = 16u << 20;
constexpr int maxFileDepth = 256;
constexpr const char* fileExtension = ".json";
constexpr const char* ErrorDomain = "platform.foundation.UserDefaults";

// The file is a JSON object of the suite's keys. JSON lacks data, dates and non-finite reals,
// so those are one-member objects with a tag; a dictionary that itself looks like a tagged
// value is wrapped in "$dict".
constexpr const char* dataTag = "$data";
constexpr const char* dateTag = "$date";
constexpr const char* realTag = "$real";
constexpr const char* dictionaryTag = "$dict";

// A tag has this meaning only as the sole key of an object; beside other keys it is an ordinary
// key.
bool isTag(const std::string& key) {
    return key == dataTag || key == dateTag || key == realTag || key == dictionaryTag;
}

Json encode(const PropertyValue& value);

// Adds no "$dict" wrapper itself. The top level of the file is written with this and read with
// decodeDictionary(), so a suite whose only key is "$data" still comes back as a plain key.
Json encodeDictionary(const PropertyValue::Dictionary& dictionary) {
    Json object = Json::object();
    for (const auto& [key, member] : dictionary) object[key] = encode(member);
    return object;
}

// Recurses through arrays and dictionaries. Each case dereferences getIf() unchecked, which relies
// on kind() naming the type that is held.
Json encode(const PropertyValue& value) {
    using Kind = PropertyValue::Kind;
    switch (value.kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return *value.getIf<bool>();
    case Kind::Integer: return *value.getIf<std::int64_t>();
    case Kind::Real: {
        const double real = *value.getIf<double>();
        // The double braces build an object with one member, here {"$real": "nan"}.
        if (std::isnan(real)) return Json{{realTag, "nan"}};
        if (std::isinf(real)) return Json{{realTag, real > 0 ? "inf" : "-inf"}};
        return real;
    }
    case Kind::String: return *value.getIf<std::string>();
    case Kind::Data: {
        const auto& bytes = *value.getIf<PropertyValue::Data>();
        return Json{{dataTag, Base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))}};
    }
    case Kind::Date: return Json{{dateTag, value.getIf<Date>()->timeIntervalSince1970()}};
    case Kind::Array: {
        Json array = Json::array();
        for (const auto& element : *value.getIf<PropertyValue::Array>()) array.push_back(encode(element));
        return array;
    }
    case Kind::Dictionary: {
        const auto& dictionary = *value.getIf<PropertyValue::Dictionary>();
        Json object = encodeDictionary(dictionary);
        // The user's dictionary {"$data": "x"} is written as {"$dict": {"$data": "x"}}; without
        // the wrapper it would be read back as base64 data. With two or more keys there is nothing
        // to confuse, so no wrapper is added.
        if (dictionary.size() == 1 && isTag(dictionary.begin()->first)) return Json{{dictionaryTag, std::move(object)}};
        return object;
    }
    }
    return nullptr;
}

std::optional<PropertyValue> decode(const Json& json);

// All or nothing: one member that cannot be decoded fails the whole dictionary, and through the
// recursion the whole file. Dropping just that member would lose it at the next write.
std::optional<PropertyValue::Dictionary> decodeDictionary(const Json& object) {
    PropertyValue::Dictionary dictionary;
    for (const auto& [key, member] : object.items()) {
        auto value = decode(member);
        if (!value) return std::nullopt;
        dictionary.emplace(key, std::move(*value));
    }
    return dictionary;
}

// Reads the content of a one-member object whose key is a tag. Content of the wrong type, such as
// a number under "$data", is an error and is not taken for a plain dictionary.
std::optional<PropertyValue> decodeTagged(const std::string& tag, const Json& content) {
    if (tag == dataTag && content.is_string()) {
        auto bytes = Base64::decode(content.get_ref<const std::string&>());
        if (!bytes) return std::nullopt;
        return PropertyValue(PropertyValue::Data(bytes->begin(), bytes->end()));
    }
    // Any JSON number will do, whole or fractional: seconds since 1970, as encode() writes them.
    if (tag == dateTag && content.is_number()) return PropertyValue(Date(content.get<double>()));
    if (tag == realTag && content.is_string()) {
        const auto& text = content.get_ref<const std::string&>();
        if (text == "nan") return PropertyValue(std::nan(""));
        if (text == "inf") return PropertyValue(HUGE_VAL);
        if (text == "-inf") return PropertyValue(-HUGE_VAL);
        return std::nullopt;
    }
    if (tag == dictionaryTag && content.is_object()) {
        // Goes straight to decodeDictionary(), not decode(), so the inner {"$data": "x"} is taken
        // as plain keys and the wrapper is undone exactly once.
        auto dictionary = decodeDictionary(content);
        if (!dictionary) return std::nullopt;
        return PropertyValue(std::move(*dictionary));
    }
    return std::nullopt;
}

std::optional<PropertyValue> decode(const Json& json) {
    switch (json.type()) {
    case Json::value_t::null: return PropertyValue(nullptr);
    case Json::value_t::boolean: return PropertyValue(json.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        // An integer that exactInteger() does not accept fails the decoding instead of being
        // stored as a rounded value.
        auto integer = json::exactInteger(json);
        if (!integer) return std::nullopt;
        return PropertyValue(*integer);
    }
    case Json::value_t::number_float: return PropertyValue(json.get<double>());
    case Json::value_t::string: return PropertyValue(json.get<std::string>());
    case Json::value_t::array: {
        PropertyValue::Array array;
        array.reserve(json.size());
        for (const auto& element : json) {
            auto value = decode(element);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return PropertyValue(std::move(array));
    }
    case Json::value_t::object: {
        // The same test as in encode(): exactly one member, and its key is a tag. The two must
        // stay alike for values to survive a round trip.
        if (json.size() == 1 && isTag(json.begin().key())) {
            return decodeTagged(json.begin().key(), json.begin().value());
        }
        auto dictionary = decodeDictionary(json);
        if (!dictionary) return std::nullopt;
        return PropertyValue(std::move(*dictionary));
    }
    default: return std::nullopt;
    }
}

// Takes leading spaces but no trailing ones: "  2.5" gives 2.5, while "2.5 " and "2.5kg" give
// nothing.
std::optional<double> parseNumber(const std::string& text) {
    // Locale-independent, and the whole text must be the number.
    double number = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && *begin == ' ') ++begin;
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (begin < end && *begin == '+') ++begin;
    auto [rest, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || rest != end || begin == end) return std::nullopt;
    return number;
}

// Drops the fraction, so 2.9 gives 2 and -2.9 gives -2. Casting a double outside the range of
// int64 is undefined behaviour, so such values, infinities and NaN give 0 before the cast is
// reached.
std::int64_t truncatedInteger(double number) {
    // This is 2^63, one more than the largest int64. That largest value has no exact double, hence
    // >= above, while -2^63 itself fits and passes the check below.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || number >= limit || number < -limit) return 0;
    return static_cast<std::int64_t>(number);
}

// The registry behind suite(); mutex guards byName and is held while a suite is looked up or
// built.
struct SharedSuites {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UserDefaults>> byName;
};

SharedSuites& sharedSuites() {
    static SharedSuites& suites = *new SharedSuites();  // Never destroyed: objects that go at exit may still use it.
    return suites;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() { return suite(ApplicationContainer::shared().applicationIdentifier()); }

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
    // Must come before the lock: standard() calls suite() again, and std::mutex cannot be locked
    // twice by one thread.
    if (name.empty()) return standard();
    auto& suites = sharedSuites();
    // Held while the file is read too, so two threads that ask for the same name get one object
    // and not two with separate values.
    std::lock_guard lock(suites.mutex);
    // The shared object follows the application container: once it has moved, the suite is
    // the one in the new container, not the old one's values.
    auto file = fileForSuite(name);
    // A new name gets a null slot here, which the check below fills. Replacing a slot leaves the
    // earlier object alive for whoever still holds it.
    auto& slot = suites.byName[name];
    // A file that could not be read may have been repaired since.
    if (!slot || slot->filePath() != file || slot->readError()) slot = std::make_shared<UserDefaults>(name, std::move(file));
    return slot;
}

void UserDefaults::resetSharedSuites() {
    auto& suites = sharedSuites();
    std::lock_guard lock(suites.mutex);
    suites.byName.clear();
}

std::filesystem::path UserDefaults::fileForSuite(const std::string& name) {
    // The suite name becomes one plain file name, whatever characters it holds.
    return ApplicationContainer::shared().preferencesDirectory() /
           (PercentEncoding::encode(name, PercentEncoding::Allowed::FileName) + fileExtension);
}

UserDefaults::UserDefaults(std::string name, std::filesystem::path file) : name_(std::move(name)), file_(std::move(file)) {
    load();
}

// Called only by the constructor, so the file can be read before mutex_ is taken: no other thread
// has the object yet.
void UserDefaults::load() {
    AtomicFile::removeStaleTemporaries(file_);
    std::error_code error;
    // Only a definite "not there" counts as a new, empty suite. When the check itself fails, the
    // code goes on to the read, so that the failure ends up in readError_.
    if (!std::filesystem::exists(file_, error) && !error) return;
    auto read = AtomicFile::readReporting(file_, maxFileBytes);
    // Stays unset if the read, the parse or the decoding fails, or if the top level is not an
    // object; all of these end in the one error branch below.
    std::optional<PropertyValue::Dictionary> values;
    if (read.bytes) {
        const auto parsed = json::parse(*read.bytes, maxFileBytes, maxFileDepth);
        if (parsed && parsed->is_object()) values = decodeDictionary(*parsed);
    }
    std::lock_guard lock(mutex_);
    if (!values) {
        // Read as empty, the suite would say "never started here" and be written over.
        readError_ = read.error ? *read.error
                                : Error(ErrorDomain, EINVAL,
                                        {{Error::LocalizedDescriptionKey,
                                          "cannot parse " + file_.string() + ": not a whole user-defaults file"}});
        platformLog(PlatformLogLevel::Error, "user-defaults suite " + name_ + " cannot be read, the file is kept: " +
                                                 readError_->localizedDescription());
        return;
    }
    values_ = std::move(*values);
}

// Writes all values, not just the changed one. Each failure goes through the lambda below, which
// records the reason, logs it and sets dirty_; only a complete write clears both.
bool UserDefaults::writeLocked() {
    const auto failed = [this](std::string reason, int code) {
        writeError_ = Error(ErrorDomain, code, {{Error::LocalizedDescriptionKey, std::move(reason)}});
        platformLog(PlatformLogLevel::Error,
                    "cannot write user-defaults suite " + name_ + ": " + writeError_->localizedDescription());
        dirty_ = true;
        return false;
    };
    // Refused before anything on disk is touched. The change that led here stays in memory only.
    if (readError_) {
        return failed("the file " + file_.string() + " could not be read and is kept as it is: " +
                          readError_->localizedDescription(),
                      static_cast<int>(readError_->code()));
    }
    const auto folder = file_.parent_path();
    if (!folder.empty() && !ApplicationContainer::createDirectory(folder)) {
        // Saved at once, because building the message may call functions that change errno.
        const int code = errno;
        return failed("cannot make the folder " + folder.string() + " for " + file_.filename().string() + ": " +
                          std::strerror(code),
                      code);
    }
    const std::string text = json::stringify(encodeDictionary(values_), true);
    // Even an empty suite encodes as an object with braces, so empty text can only mean that the
    // encoding failed. Stopping here keeps the old file from being replaced by nothing.
    if (text.empty()) return failed("cannot encode the values of " + file_.string(), EINVAL);
    if (auto error = AtomicFile::write(file_, text, 0600)) {
        return failed(error->localizedDescription(), static_cast<int>(error->code()));
    }
    writeError_.reset();
    dirty_ = false;
    return true;
}

// Returns a copy made under the lock, so the caller can use it while other threads change the
// suite.
std::optional<PropertyValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Looks in the map itself instead of calling object(), which copies the whole value even when it
// is not a string.
std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* text = it->second.stringValue()) return *text;
    return std::nullopt;
}

// Each if tests whether the value has that type, not whether it is true: a stored false returns
// false here and does not fall through to the later cases.
bool UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto flag = value->boolValue()) return *flag;
    if (auto integer = value->integerValue()) return *integer != 0;
    if (auto real = value->realValue()) return *real != 0;
    if (const auto* text = value->stringValue()) {
        std::string lower(*text);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
            // Only ASCII letters are lowered, so the result does not depend on the locale.
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        if (lower == "yes" || lower == "true") return true;
        // "0" and "0.0" are false and "2" is true; text that is no number, such as "on", is false.
        auto number = parseNumber(*text);
        return number && *number != 0;
    }
    return false;
}

// A missing key, an unusable type and a stored 0 all give 0; object() tells them apart.
std::int64_t UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto integer = value->integerValue()) return *integer;
    if (auto flag = value->boolValue()) return *flag ? 1 : 0;
    if (auto real = value->realValue()) return truncatedInteger(*real);
    if (const auto* text = value->stringValue()) {
        std::int64_t integer = 0;
        // Tried first because a double holds whole numbers exactly only up to 2^53:
        // "9007199254740993" would come back as 9007199254740992.
        auto [rest, error] = std::from_chars(text->data(), text->data() + text->size(), integer);
        if (error == std::errc() && rest == text->data() + text->size()) return integer;
        // Takes what the integer parse leaves: "1e3" gives 1000 and "7.9" gives 7, while
        // "9223372036854775808" is out of range and gives 0.
        if (auto number = parseNumber(*text)) return truncatedInteger(*number);
    }
    return 0;
}

// Integers beyond 2^53 in size may be rounded by the conversion.
double UserDefaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto real = value->realValue()) return *real;
    if (auto integer = value->integerValue()) return static_cast<double>(*integer);
    if (auto flag = value->boolValue()) return *flag ? 1 : 0;
    if (const auto* text = value->stringValue()) return parseNumber(*text).value_or(0);
    return 0;
}

// No conversion here or in the next two getters: another type gives nullopt, just as a missing key
// does.
std::optional<UserDefaults::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->dictionaryValue()) return std::nullopt;
    return *value->dictionaryValue();
}

std::optional<UserDefaults::Array> UserDefaults::array(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->arrayValue()) return std::nullopt;
    return *value->arrayValue();
}

std::optional<UserDefaults::Data> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->dataValue()) return std::nullopt;
    return *value->dataValue();
}

std::optional<Date> UserDefaults::date(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    return value->dateValue();
}

// A snapshot; later changes to the suite do not show in it.
UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void UserDefaults::set(PropertyValue value, const std::string& key) {
    if (value.isNull()) {
        // Done before the lock is taken, because removeObject() locks mutex_ itself.
        removeObject(key);
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Storing an equal value costs no disk write, unless an earlier write failed; then even an
    // unchanged set() tries the file again.
    if (it != values_.end() && it->second == value && !dirty_) return;
    values_.insert_or_assign(key, std::move(value));
    // The result is dropped here; a failure is seen through writeError(), or by calling
    // synchronize().
    writeLocked();
}

void UserDefaults::setInteger(std::int64_t value, const std::string& key) { set(PropertyValue(value), key); }
void UserDefaults::setBool(bool value, const std::string& key) { set(PropertyValue(value), key); }
void UserDefaults::setDouble(double value, const std::string& key) { set(PropertyValue(value), key); }

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing a missing key writes nothing, unless an earlier write is still owed.
    if (values_.erase(key) == 0 && !dirty_) return;
    writeLocked();
}

// Its own name is handled on this object, which may be one built outside the registry; another
// name goes to the shared object of that suite.
void UserDefaults::removePersistentDomain(const std::string& name) {
    if (name == name_) {
        clear();
        return;
    }
    suite(name)->clear();
}

bool UserDefaults::setPersistentDomain(Dictionary values, const std::string& name) {
    // Passed on before mutex_ is taken, so this object's lock is not held while the registry and
    // the other suite are locked.
    if (name != name_) return suite(name)->setPersistentDomain(std::move(values), name);
    std::lock_guard lock(mutex_);
    // A file that could not be read is kept as it is, and so are the values read from it.
    if (!readError_) values_ = std::move(values);
    return writeLocked();
}

void UserDefaults::clear() {
    std::lock_guard lock(mutex_);
    // What the file holds is the only copy: it stays until it can be read.
    if (readError_) return;
    values_.clear();
    // With no values and no file, nothing is left to write. If the file cannot be removed and the
    // write below fails as well, writeLocked() sets this again.
    dirty_ = false;
    // ENOENT counts as success: the suite may not have been written yet.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
        // Could not remove it: an empty file says the same.
        writeLocked();
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (!dirty_) return true;
    return writeLocked();
}

// Skips the dirty_ check of synchronize(), so the folder and the file are really tried even when
// nothing has changed.
bool UserDefaults::writeNow() {
    std::lock_guard lock(mutex_);
    return writeLocked();
}

std::optional<Error> UserDefaults::readError() const {
    std::lock_guard lock(mutex_);
    return readError_;
}

std::optional<Error> UserDefaults::writeError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

}  // namespace platform::foundation
