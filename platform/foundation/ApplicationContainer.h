#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

// The application's own folders (Documents, Library, Library/Caches, Library/Preferences,
// tmp) under one root the host chooses. By default the root is <app id> in $XDG_DATA_HOME,
// or in ~/.local/share. Every folder is created on first request with mode 0700.
class ApplicationContainer {
public:
    static ApplicationContainer& shared();

    // Relative roots are taken from the current folder. Set it before the first use of
    // anything that stores files (user defaults, the store, the keychain).
    void setRoot(std::filesystem::path root);
    // Names the default root and the standard user defaults; when never set, the main
    // bundle's identifier, else the executable's name.
    void setApplicationIdentifier(std::string identifier);
    // Back to the defaults (tests).
    void reset();

    std::string applicationIdentifier() const;
    // The root itself, not created.
    std::filesystem::path root() const;

    std::filesystem::path documentsDirectory() const;
    std::filesystem::path libraryDirectory() const;
    std::filesystem::path cachesDirectory() const;
    std::filesystem::path preferencesDirectory() const;
    std::filesystem::path temporaryDirectory() const;

    // Creates path and its missing parents with mode 0700; false (logged, errno saying why) on
    // failure.
    static bool createDirectory(const std::filesystem::path& path);

private:
    std::filesystem::path folder(const std::filesystem::path& relative) const;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> root_;
    std::optional<std::string> identifier_;
};

}  // namespace platform::foundation
