/*
 * Works out where the application keeps its files and creates those folders on demand. The five
 * folder getters go through folder(), which joins a relative path to root() and passes it to
 * createDirectory. root() prefers a root that was set, and otherwise combines a data directory
 * taken from the environment with the encoded application identifier. The two overrides are shared
 * state behind one mutex, which is released before the fallbacks run. Paths are worked out anew on
 * each call, so changing an override affects only the folders handed out afterwards.
 */
#include "platform/foundation/ApplicationContainer.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/PlatformLog.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::foundation {

namespace {

// HOME counts only when absolute, since a relative value would make the data folder depend on the
// current directory. Next comes the user database, and last the current folder, where
// current_path() throws if it cannot be read.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        // pw_dir points into buffer; the returned path copies it before buffer goes.
        return result->pw_dir;
    }
    return std::filesystem::current_path();
}

std::string executableName() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !path.filename().empty()) return path.filename().string();
    return "application";
}

}  // namespace

ApplicationContainer& ApplicationContainer::shared() {
    // Never destroyed: objects that go at exit may still use it.
    static ApplicationContainer& container = *new ApplicationContainer();
    return container;
}

void ApplicationContainer::setRoot(std::filesystem::path root) {
    std::error_code error;
    // Resolved when it is set, so a later change of the current directory does not move the root.
    auto absolute = std::filesystem::absolute(root, error);
    std::lock_guard lock(mutex_);
    root_ = error ? std::move(root) : std::move(absolute);
}

void ApplicationContainer::setApplicationIdentifier(std::string identifier) {
    std::lock_guard lock(mutex_);
    identifier_ = std::move(identifier);
}

void ApplicationContainer::reset() {
    std::lock_guard lock(mutex_);
    root_.reset();
    identifier_.reset();
}

std::string ApplicationContainer::applicationIdentifier() const {
    {
        std::lock_guard lock(mutex_);
        // An identifier set to an empty string counts as not set.
        if (identifier_ && !identifier_->empty()) return *identifier_;
    }
    // Runs without the lock, so a call from here back into this class could not deadlock on the
    // non-recursive mutex.
    if (auto main = Bundle::main()) {
        if (auto identifier = main->bundleIdentifier(); identifier && !identifier->empty()) return *identifier;
    }
    return executableName();
}

std::filesystem::path ApplicationContainer::root() const {
    {
        std::lock_guard lock(mutex_);
        if (root_) return *root_;
    }
    // The identifier names a folder: keep it to one plain path component.
    const std::string folderName = PercentEncoding::encode(applicationIdentifier(), PercentEncoding::Allowed::FileName);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::filesystem::path(data) / folderName;
    }
    return homeDirectory() / ".local" / "share" / folderName;
}

std::filesystem::path ApplicationContainer::documentsDirectory() const { return folder("Documents"); }
std::filesystem::path ApplicationContainer::libraryDirectory() const { return folder("Library"); }
std::filesystem::path ApplicationContainer::cachesDirectory() const { return folder("Library/Caches"); }
std::filesystem::path ApplicationContainer::preferencesDirectory() const { return folder("Library/Preferences"); }
std::filesystem::path ApplicationContainer::temporaryDirectory() const { return folder("tmp"); }

std::filesystem::path ApplicationContainer::folder(const std::filesystem::path& relative) const {
    // The path is returned even when the folder could not be created; createDirectory logs the
    // failure and later file operations on the path will fail.
    auto path = root() / relative;
    createDirectory(path);
    return path;
}

bool ApplicationContainer::createDirectory(const std::filesystem::path& path) {
    std::filesystem::path partial;
    // Goes from the top down: for /data/notes/tmp it tries /data, /data/notes and /data/notes/tmp.
    // Normalizing first means a/../b does not create a.
    for (const auto& component : path.lexically_normal()) {
        partial /= component;
        if (component == partial.root_path() || component.empty()) continue;
        // An existing entry is accepted whatever its type and keeps its mode; the stat below
        // decides whether the end result is a folder.
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        // Saved because building the message and logging may overwrite errno, which callers read.
        const int code = errno;
        platformLog(PlatformLogLevel::Error, "cannot create folder " + partial.string() + ": " + std::strerror(code));
        errno = code;
        return false;
    }
    // stat follows links, so a symbolic link to a folder passes.
    struct stat info {};
    const bool found = ::stat(path.c_str(), &info) == 0;
    if (!found || !S_ISDIR(info.st_mode)) {
        const int code = found ? ENOTDIR : errno;
        platformLog(PlatformLogLevel::Error, "not a folder: " + path.string());
        errno = code;
        return false;
    }
    return true;
}

}  // namespace platform::foundation
