#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// A folder of resources: Info.json (the info dictionary), <lang>.lproj folders with string
// tables, images and other files. Bundles are found by identifier once registered.
class Bundle {
public:
    using StringTable = std::map<std::string, std::string>;

    static constexpr const char* InfoFileName = "Info.json";
    static constexpr const char* IdentifierKey = "CFBundleIdentifier";
    static constexpr const char* ShortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* DevelopmentRegionKey = "CFBundleDevelopmentRegion";

    // Use open(); public only for std::make_shared.
    Bundle(std::filesystem::path path, std::string registeredIdentifier);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // A bundle over a folder; null when path is not a folder.
    static std::shared_ptr<Bundle> open(const std::filesystem::path& path);

    // The host application's bundle: the one set with setMain, else the executable's folder.
    static std::shared_ptr<Bundle> main();
    static void setMain(std::shared_ptr<Bundle> bundle);

    // Makes the folder findable by identifier (replacing an earlier registration); null
    // when path is not a folder.
    static std::shared_ptr<Bundle> registerBundle(const std::string& identifier, const std::filesystem::path& path);
    // A registered bundle, or the main bundle when it carries that identifier; else null.
    static std::shared_ptr<Bundle> forIdentifier(const std::string& identifier);
    // Forgets registrations and the main bundle (tests).
    static void resetAll();

    const std::filesystem::path& bundlePath() const { return path_; }
    // The registered identifier, else the info dictionary's CFBundleIdentifier.
    std::optional<std::string> bundleIdentifier() const;

    // The parsed Info.json; an empty object when it is missing or malformed (logged).
    const nlohmann::json& infoDictionary() const;
    const nlohmann::json* object(std::string_view infoKey) const;
    // The info value under key when it is a string ("CFBundleShortVersionString").
    std::optional<std::string> infoString(std::string_view infoKey) const;
    std::optional<std::string> shortVersionString() const { return infoString(ShortVersionKey); }

    // The file or folder name.type in subdirectory, at the top of the bundle or else in
    // the folder of a preferred localization. Names that would leave the bundle (absolute,
    // "..", a "/" inside name or type) find nothing.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type = {},
                                                         std::string_view subdirectory = {}) const;

    // The table <language>.lproj/<table>.strings; empty when missing or malformed (logged).
    // Read once and kept.
    const StringTable& localizedStrings(const std::string& table, const std::string& language) const;
    // The text for key from table: in <table>.strings at the top of the bundle (a bundle
    // opened on a .lproj folder), else in the first preferred localization. When the key
    // is missing: value when given and not empty, else key itself.
    std::string localizedString(const std::string& key, const std::optional<std::string>& value = std::nullopt,
                                const std::string& table = "Localizable") const;

    // Every localization present (the names of the .lproj folders), sorted.
    std::vector<std::string> localizations() const;
    // The localizations present, best first: those matching preferredLanguages in order
    // (exactly, or by dropping trailing "-" parts), then the development localization,
    // then the rest.
    std::vector<std::string> preferredLocalizations(const std::vector<std::string>& preferredLanguages = {}) const;
    // CFBundleDevelopmentRegion, else "en".
    std::string developmentLocalization() const;

private:
    const StringTable* tableAtPath(const std::filesystem::path& path) const;

    std::filesystem::path path_;
    std::string registeredIdentifier_;

    mutable std::once_flag infoOnce_;
    mutable std::unique_ptr<nlohmann::json> info_;
    mutable std::mutex tablesMutex_;
    // Entries are never removed, so references handed out stay valid.
    mutable std::map<std::filesystem::path, StringTable> tables_;
};

}  // namespace platform::foundation
