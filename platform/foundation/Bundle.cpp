/*
 * Finds resource files, info values and localized strings inside folders, and keeps a process-wide
 * registry of such folders by identifier. Static functions use the registry under its one mutex;
 * the rest works on a single folder and caches what it parses. Info data is parsed on first use
 * and supplies the development localization, which helps order the .lproj folders that resource
 * and string lookups consult. String tables go through one cache per bundle with its own mutex.
 * Missing or malformed files give empty results.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/StringsFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace platform::foundation {

namespace {

constexpr std::size_t maxInfoBytes = 1u << 20;
constexpr std::string_view localizationExtension = ".lproj";

// mutex guards the other two fields. main stays null until main() builds a default or setMain()
// supplies one, and resetAll() makes it null again.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<Bundle> main;
    std::map<std::string, std::shared_ptr<Bundle>> byIdentifier;
};

Registry& registry() {
    static Registry& instance = *new Registry();  // Never destroyed: objects that go at exit may still use it.
    return instance;
}

bool isDirectory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// A single path component that stays inside its folder.
bool isPlainComponent(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

// A relative path without "." or ".." parts.
bool isPlainRelativePath(std::string_view text) {
    if (text.empty()) return true;
    // Joining an absolute path with operator/ would discard the bundle's folder, so a leading
    // slash is refused.
    if (text.front() == '/' || text.find('\0') != std::string_view::npos) return false;
    // Comparing whole parts refuses "a/../b" but lets a name such as "a..b" through.
    for (const auto& part : std::filesystem::path(text)) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

}  // namespace

Bundle::Bundle(std::filesystem::path path, std::string registeredIdentifier)
    : path_(std::move(path)), registeredIdentifier_(std::move(registeredIdentifier)) {}

// Defined here because the header only forward-declares nlohmann::json, and destroying info_ needs
// the complete type.
Bundle::~Bundle() = default;

std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& path) {
    if (!isDirectory(path)) return nullptr;
    std::error_code error;
    // An absolute path keeps the bundle on the same folder if the process later changes its
    // working directory.
    auto absolute = std::filesystem::absolute(path, error);
    return std::make_shared<Bundle>(error ? path : absolute, std::string());
}

std::shared_ptr<Bundle> Bundle::main() {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (!shared.main) {
        std::error_code error;
        // On Linux this link names the running executable; when it cannot be read, the working
        // directory is used.
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        auto folder = error ? std::filesystem::current_path(error) : executable.parent_path();
        shared.main = std::make_shared<Bundle>(folder, std::string());
    }
    return shared.main;
}

// Setting null makes the next main() build the default again.
void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.main = std::move(bundle);
}

std::shared_ptr<Bundle> Bundle::registerBundle(const std::string& identifier, const std::filesystem::path& path) {
    if (!isDirectory(path)) return nullptr;
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    auto bundle = std::make_shared<Bundle>(error ? path : absolute, identifier);
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.byIdentifier[identifier] = bundle;
    return bundle;
}

std::shared_ptr<Bundle> Bundle::forIdentifier(const std::string& identifier) {
    // The inner scope releases the lock before main() is called, since main() takes the same
    // non-recursive mutex and would deadlock. It also keeps the possible file read in
    // bundleIdentifier() outside the lock.
    std::shared_ptr<Bundle> mainBundle;
    {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        if (auto it = shared.byIdentifier.find(identifier); it != shared.byIdentifier.end()) return it->second;
        mainBundle = shared.main;
    }
    if (!mainBundle) mainBundle = main();
    if (mainBundle->bundleIdentifier() == identifier) return mainBundle;
    return nullptr;
}

void Bundle::resetAll() {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.main.reset();
    shared.byIdentifier.clear();
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    // registerBundle() passes its identifier to the constructor, while open() and main() pass an
    // empty string and so fall through to the info file.
    if (!registeredIdentifier_.empty()) return registeredIdentifier_;
    return infoString(IdentifierKey);
}

const nlohmann::json& Bundle::infoDictionary() const {
    // Concurrent callers wait for the first to finish, then read info_ without a lock, as nothing
    // changes it afterwards.
    std::call_once(infoOnce_, [this] {
        const auto path = path_ / InfoFileName;
        std::optional<nlohmann::json> parsed;
        if (auto bytes = AtomicFile::read(path, maxInfoBytes)) {
            parsed = json::parse(*bytes, maxInfoBytes);
            if (!parsed || !parsed->is_object()) {
                platformLog(PlatformLogLevel::Warning, "malformed bundle info file " + path.string());
                parsed.reset();
            }
        }
        info_ = std::make_unique<nlohmann::json>(parsed ? std::move(*parsed) : nlohmann::json::object());
    });
    return *info_;
}

const nlohmann::json* Bundle::object(std::string_view infoKey) const { return json::member(infoDictionary(), infoKey); }

std::optional<std::string> Bundle::infoString(std::string_view infoKey) const {
    return json::string(infoDictionary(), infoKey);
}

// Tries the top of the bundle, then each .lproj folder, the development localization first because
// no preferred languages are passed. Name "icon" with type ".png" looks for "icon.png", then for
// example "en.lproj/icon.png".
std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                             std::string_view subdirectory) const {
    if (type.starts_with('.')) type.remove_prefix(1);
    std::string fileName(name);
    if (!type.empty()) fileName += "." + std::string(type);
    if (!isPlainComponent(name) || (!type.empty() && !isPlainComponent(type)) || !isPlainComponent(fileName) ||
        !isPlainRelativePath(subdirectory)) {
        return std::nullopt;
    }
    const std::filesystem::path relative = std::filesystem::path(subdirectory) / fileName;
    std::error_code error;
    if (auto candidate = path_ / relative; std::filesystem::exists(candidate, error)) return candidate;
    for (const auto& language : preferredLocalizations()) {
        auto candidate = path_ / (language + std::string(localizationExtension)) / relative;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

// Returns null only when the file does not exist, and that answer is not cached, so a file added
// later is found. A malformed file is cached as an empty table, so later calls do not read it or
// log it again.
const Bundle::StringTable* Bundle::tableAtPath(const std::filesystem::path& path) const {
    {
        std::lock_guard lock(tablesMutex_);
        if (auto it = tables_.find(path); it != tables_.end()) return &it->second;
    }
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return nullptr;
    auto table = StringsFile::read(path);
    if (!table) platformLog(PlatformLogLevel::Warning, "malformed string table " + path.string());
    std::lock_guard lock(tablesMutex_);
    // The file was read without the lock, so another thread may have stored the same table
    // meanwhile; try_emplace then keeps that entry. std::map does not move its elements, so the
    // returned address survives later insertions.
    auto [it, inserted] = tables_.try_emplace(path, table ? std::move(*table) : StringTable());
    return &it->second;
}

const Bundle::StringTable& Bundle::localizedStrings(const std::string& table, const std::string& language) const {
    // Never destroyed: objects that go at exit may still use it.
    static const StringTable& empty = *new const StringTable();
    if (!isPlainComponent(table) || !isPlainComponent(language)) return empty;
    const auto* found =
        tableAtPath(path_ / (language + std::string(localizationExtension)) / (table + ".strings"));
    return found != nullptr ? *found : empty;
}

std::string Bundle::localizedString(const std::string& key, const std::optional<std::string>& value,
                                    const std::string& table) const {
    const std::string tableName = table.empty() ? "Localizable" : table;
    const StringTable* strings = nullptr;
    if (isPlainComponent(tableName)) strings = tableAtPath(path_ / (tableName + ".strings"));
    if (strings == nullptr) {
        const auto languages = preferredLocalizations();
        if (!languages.empty()) strings = &localizedStrings(tableName, languages.front());
    }
    if (strings != nullptr) {
        if (auto it = strings->find(key); it != strings->end()) return it->second;
    }
    if (value && !value->empty()) return *value;
    return key;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> found;
    std::error_code error;
    std::filesystem::directory_iterator it(path_, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The strict > leaves out a folder named just ".lproj". For "en.lproj", 8 - 6 = 2
        // characters remain: "en".
        if (name.size() > localizationExtension.size() && name.ends_with(localizationExtension) &&
            isDirectory(it->path())) {
            found.push_back(name.substr(0, name.size() - localizationExtension.size()));
        }
    }
    // Directory order is unspecified; sorting makes the result, and the fallback order built from
    // it, repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> Bundle::preferredLocalizations(const std::vector<std::string>& preferredLanguages) const {
    const auto present = localizations();
    std::vector<std::string> ordered;
    // Adds a language only if the bundle has it and it is not yet listed, so the passes below may
    // overlap.
    auto take = [&](const std::string& language) {
        if (std::find(present.begin(), present.end(), language) != present.end() &&
            std::find(ordered.begin(), ordered.end(), language) == ordered.end()) {
            ordered.push_back(language);
        }
    };
    for (std::string language : preferredLanguages) {
        // Tries "zh-Hans-CN", then "zh-Hans", then "zh". Every match that is present is kept, not
        // just the first.
        for (;;) {
            take(language);
            const auto dash = language.rfind('-');
            if (dash == std::string::npos) break;
            language.resize(dash);
        }
    }
    take(developmentLocalization());
    for (const auto& language : present) take(language);
    return ordered;
}

std::string Bundle::developmentLocalization() const {
    auto region = infoString(DevelopmentRegionKey);
    return region && !region->empty() ? *region : "en";
}

}  // namespace platform::foundation
