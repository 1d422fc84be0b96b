// Preloaded into a process that a test means to kill in the middle of its work on disk: it
// counts the changes made to the file system under one folder (files and folders created,
// renamed, removed, truncated by an open) and kills the process with SIGKILL just before the
// change whose number it was given, as a power cut or the system's out-of-memory killer would;
// or, asked to, fails that one change with an I/O error, as a failing disk would.
//   ORVANTA_KILL_UNDER  the folder (absolute, as the process names it)
//   ORVANTA_KILL_AT     the number of the change not made (1 is the first); 0 or none: no kill
//   ORVANTA_FAIL_AT     the number of the change that fails with EIO, the process going on
//   ORVANTA_FAIL_ENDING when set, ORVANTA_FAIL_AT counts only the changes of paths ending so
// Counting starts when the process calls orvanta_file_changes_arm() (found with dlsym),
// orvanta_file_changes_counted() says how many were counted, and orvanta_file_changes_list()
// names them, one a line ("number path").
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};

// Never destroyed: exit handlers remove files after the statics are gone.
const std::string& folder() {
    static const std::string& path = *new std::string([] {
        const char* under = getenv("ORVANTA_KILL_UNDER");
        return std::string(under ? under : "");
    }());
    return path;
}

long numberIn(const char* variable) {
    const char* text = getenv(variable);
    return text ? atol(text) : 0L;
}

long killAt() {
    static const long at = numberIn("ORVANTA_KILL_AT");
    return at;
}

long failAt() {
    static const long at = numberIn("ORVANTA_FAIL_AT");
    return at;
}

const std::string& failEnding() {
    static const std::string& ending = *new std::string([] {
        const char* text = getenv("ORVANTA_FAIL_ENDING");
        return std::string(text ? text : "");
    }());
    return ending;
}

std::atomic<long> endingCounted{0};

std::mutex& listMutex() {
    static std::mutex& mutex = *new std::mutex();
    return mutex;
}

// Never destroyed, as the folder.
std::string& list() {
    static std::string& text = *new std::string();
    return text;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string absolute(int directory, const char* path) {
    if (path == nullptr) return {};
    if (path[0] == '/') return path;
    char base[PATH_MAX];
    if (directory == AT_FDCWD) {
        if (getcwd(base, sizeof base) == nullptr) return {};
        return std::string(base) + "/" + path;
    }
    const std::string link = "/proc/self/fd/" + std::to_string(directory);
    const ssize_t length = readlink(link.c_str(), base, sizeof base - 1);
    if (length <= 0) return {};
    return std::string(base, static_cast<std::size_t>(length)) + "/" + path;
}

// Whether the change is to fail (errno is then EIO).
bool change(int directory, const char* path) {
    if (!armed.load() || folder().empty()) return false;
    const auto full = absolute(directory, path);
    if (full.compare(0, folder().size(), folder()) != 0) return false;
    if (full.size() > folder().size() && full[folder().size()] != '/') return false;
    const long number = ++counted;
    {
        std::lock_guard lock(listMutex());
        list() += std::to_string(number) + " " + full + "\n";
    }
    if (killAt() > 0 && number == killAt()) kill(getpid(), SIGKILL);
    const bool ends = !failEnding().empty() && full.size() >= failEnding().size() &&
                      full.compare(full.size() - failEnding().size(), failEnding().size(), failEnding()) == 0;
    const long failing = failEnding().empty() ? number : ends ? ++endingCounted : 0;
    if (failAt() > 0 && failing == failAt()) {
        errno = EIO;
        return true;
    }
    return false;
}

// An open that makes the file, or empties one.
bool opening(int directory, const char* path, int flags) {
    if (!armed.load()) return false;
    if ((flags & O_TRUNC) != 0 || ((flags & O_CREAT) != 0 && faccessat(directory, path, F_OK, 0) != 0)) {
        return change(directory, path);
    }
    return false;
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

bool writes(const char* mode) { return mode != nullptr && strpbrk(mode, "wa+") != nullptr; }

}  // namespace

extern "C" {

void orvanta_file_changes_arm() {
    counted = 0;
    endingCounted = 0;
    armed = true;
}

long orvanta_file_changes_counted() { return counted.load(); }

const char* orvanta_file_changes_list() {
    std::lock_guard lock(listMutex());
    return list().c_str();
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (opening(AT_FDCWD, path, flags)) return -1;
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (opening(AT_FDCWD, path, flags)) return -1;
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (opening(directory, path, flags)) return -1;
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (opening(directory, path, flags)) return -1;
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(directory, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    if (writes(mode) && opening(AT_FDCWD, path, O_CREAT | (strchr(mode, 'w') ? O_TRUNC : 0))) return nullptr;
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    if (writes(mode) && opening(AT_FDCWD, path, O_CREAT | (strchr(mode, 'w') ? O_TRUNC : 0))) return nullptr;
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

// The temporary files of whole-file writes: always new.
int mkostemp(char* pattern, int flags) {
    if (change(AT_FDCWD, pattern)) return -1;
    static const auto real = next<int (*)(char*, int)>("mkostemp");
    return real(pattern, flags);
}

int mkostemp64(char* pattern, int flags) {
    if (change(AT_FDCWD, pattern)) return -1;
    static const auto real = next<int (*)(char*, int)>("mkostemp64");
    return real(pattern, flags);
}

int mkstemp(char* pattern) {
    if (change(AT_FDCWD, pattern)) return -1;
    static const auto real = next<int (*)(char*)>("mkstemp");
    return real(pattern);
}

int mkstemp64(char* pattern) {
    if (change(AT_FDCWD, pattern)) return -1;
    static const auto real = next<int (*)(char*)>("mkstemp64");
    return real(pattern);
}

int rename(const char* from, const char* to) {
    if (change(AT_FDCWD, to)) return -1;
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    if (change(toDirectory, to)) return -1;
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags) {
    if (change(toDirectory, to)) return -1;
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(fromDirectory, from, toDirectory, to, flags);
}

int unlink(const char* path) {
    if (change(AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*)>("unlink");
    return real(path);
}

int unlinkat(int directory, const char* path, int flags) {
    if (change(directory, path)) return -1;
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    return real(directory, path, flags);
}

int rmdir(const char* path) {
    if (change(AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*)>("rmdir");
    return real(path);
}

int remove(const char* path) {
    if (change(AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*)>("remove");
    return real(path);
}

int mkdir(const char* path, mode_t mode) {
    if (armed.load() && access(path, F_OK) != 0 && change(AT_FDCWD, path)) return -1;
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    return real(path, mode);
}

int mkdirat(int directory, const char* path, mode_t mode) {
    if (armed.load() && faccessat(directory, path, F_OK, 0) != 0 && change(directory, path)) return -1;
    static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
    return real(directory, path, mode);
}

}  // extern "C"
