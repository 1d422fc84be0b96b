/*
 * Answers questions about locale identifiers through ICU, and works out the process's current
 * locale and preferred languages. Host choices sit in one mutex-guarded structure that the setters
 * write and the getters consult first; without a choice, the environment variables are read afresh
 * on each call. Values from the environment are cut down to a plain name by posixName before use.
 * preferredLanguages passes each candidate through languageTag, which drops the ones that name no
 * language. Availability checks search a sorted list that is built once.
 */
#include "platform/foundation/Locale.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

// Declared outside the namespace so that it names the C library's own variable; inside, it would
// be a different symbol.
extern char** environ;

namespace platform::foundation {

namespace {

constexpr const char* kPosixLocale = "en_US_POSIX";

// The mutex guards both optionals. An empty optional means that the host made no choice, so the
// environment decides.
struct HostSettings {
    std::mutex mutex;
    std::optional<std::string> currentIdentifier;
    // Read without the lock when the host made no choice, which is the common case.
    std::atomic<bool> hasCurrentIdentifier{false};
    // An empty list is still a choice and is returned as it is; only nullopt falls back to the
    // environment.
    std::optional<std::vector<std::string>> preferredLanguages;
};

HostSettings& hostSettings() {
    static HostSettings& settings = *new HostSettings();  // Never destroyed: objects that go at exit may still use it.
    return settings;
}

// An unset variable and an empty one both give "", so callers need a single test.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Whether text starts with prefix; stops at the first difference, so a shorter text is never
// read past its end.
bool startsWith(const char* text, std::string_view prefix) {
    for (const char c : prefix) {
        if (*text++ != c) return false;
    }
    return true;
}

// The first of LC_ALL, LC_TIME and LANG that is set and not empty (which: 0, 1 or 2), as getenv
// reads them, but in one pass over the environment; nothing when none is.
const char* timeLocaleVariable(int& which) {
    // Points into the environment block itself, without copying, so a returned value holds only
    // until the environment changes. The null checks below keep the first entry of each name.
    const char* found[3] = {};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* text = *entry;
        // All three names begin with L, so this passes over most other entries after one
        // character.
        if (text[0] != 'L') continue;
        if (found[0] == nullptr && startsWith(text, "LC_ALL=")) {
            found[0] = text + 7;
        } else if (found[1] == nullptr && startsWith(text, "LC_TIME=")) {
            found[1] = text + 8;
        } else if (found[2] == nullptr && startsWith(text, "LANG=")) {
            found[2] = text + 5;
        }
    }
    // Precedence is settled after the scan because the environment has no fixed order. An empty
    // value counts as unset: with LC_ALL="" and LANG="fr_FR.UTF-8", the result is LANG's value and
    // which is 2.
    for (int i = 0; i < 3; ++i) {
        if (found[i] != nullptr && *found[i] != '\0') {
            which = i;
            return found[i];
        }
    }
    return nullptr;
}

// "pt_BR.UTF-8@euro" to "pt_BR"; "" for the POSIX locale.
std::string posixName(std::string_view value) {
    // Without a '.' or '@' the find gives npos and the whole value is kept. The cut comes before
    // the test below, so "C.UTF-8" counts as the POSIX locale too.
    std::string name(value.substr(0, value.find_first_of(".@")));
    if (name == "C" || name == "POSIX") return {};
    return name;
}

icu::Locale icuLocale(std::string_view identifier) {
    return icu_support::locale(identifier);
}

std::string utf8Of(const icu::UnicodeString& text) {
    return icu_support::utf8(text);
}

// ICU returns "" for a subtag that the identifier lacks; this turns it into nullopt for the code
// getters.
std::optional<std::string> nonEmpty(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

// Takes copies because both are normalised in place: "zh-Hant" and "zh_hant" compare equal.
bool sameIgnoringSeparators(std::string a, std::string b) {
    auto normalise = [](std::string& s) {
        std::replace(s.begin(), s.end(), '-', '_');
        // The unsigned char parameter matters: tolower is undefined for the negative values that a
        // plain char may hold.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    normalise(a);
    normalise(b);
    return a == b;
}

}  // namespace

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

std::optional<std::string> Locale::languageCode() const {
    return nonEmpty(icuLocale(identifier_).getLanguage());
}

std::optional<std::string> Locale::scriptCode() const {
    return nonEmpty(icuLocale(identifier_).getScript());
}

std::optional<std::string> Locale::regionCode() const {
    return nonEmpty(icuLocale(identifier_).getCountry());
}

std::optional<std::string> Locale::localizedStringForLanguageCode(std::string_view code) const {
    if (code.empty()) return std::nullopt;
    const icu::Locale target = icuLocale(code);
    if (target.isBogus() || *target.getLanguage() == '\0') return std::nullopt;
    icu::UnicodeString name;
    // Only the language subtag is named here; script and region in the code have no effect on the
    // result.
    target.getDisplayLanguage(icuLocale(identifier_), name);
    const std::string text = utf8Of(name);
    // ICU echoes a code it has no name for.
    if (text.empty() || sameIgnoringSeparators(text, target.getLanguage())) return std::nullopt;
    return text;
}

std::optional<std::string> Locale::localizedStringForIdentifier(std::string_view identifier) const {
    if (identifier.empty()) return std::nullopt;
    const icu::Locale target = icuLocale(identifier);
    if (target.isBogus() || *target.getLanguage() == '\0') return std::nullopt;
    icu::UnicodeString language;
    target.getDisplayLanguage(icuLocale(identifier_), language);
    // The echo test looks at the language alone. A full name for an unknown language with a known
    // region, such as "qq (France)", would differ from the code and pass for a real name.
    if (sameIgnoringSeparators(utf8Of(language), target.getLanguage())) return std::nullopt;
    icu::UnicodeString name;
    target.getDisplayName(icuLocale(identifier_), name);
    const std::string text = utf8Of(name);
    if (text.empty()) return std::nullopt;
    return text;
}

Locale Locale::current() {
    HostSettings& settings = hostSettings();
    if (settings.hasCurrentIdentifier.load(std::memory_order_acquire)) {
        std::lock_guard lock(settings.mutex);
        // Checked again under the lock, since another thread may have cleared the choice after the
        // flag was read; the environment then decides.
        if (settings.currentIdentifier) return Locale(*settings.currentIdentifier);
    }
    // Lists and screens ask this per row: the variable that decides is compared with what it
    // held last time, and its name is worked out again only when it changed.
    struct Decided {
        // No real variable has index -1, so the first call on a thread always fills the cache.
        int variable = -1;
        std::string value;
        std::string identifier;
    };
    // One cache per thread, so it needs no lock.
    thread_local Decided decided;
    int variable = 0;
    const char* value = timeLocaleVariable(variable);
    if (value == nullptr) return Locale(kPosixLocale);
    // With LANG="de_DE.UTF-8" the first call stores variable 2, that value and "de_DE"; later
    // calls compare and return "de_DE" until the variable or its value changes.
    if (decided.variable != variable || decided.value != value) {
        const std::string name = posixName(value);
        decided = Decided{variable, value, name.empty() ? std::string(kPosixLocale) : name};
    }
    return Locale(decided.identifier);
}

void Locale::setCurrentIdentifier(std::optional<std::string> identifier) {
    HostSettings& settings = hostSettings();
    std::lock_guard lock(settings.mutex);
    settings.currentIdentifier = std::move(identifier);
    // Stored while the lock is held, so that two concurrent setters cannot leave the flag and the
    // optional disagreeing. Passing nullopt clears both and brings the environment back.
    settings.hasCurrentIdentifier.store(settings.currentIdentifier.has_value(), std::memory_order_release);
}

std::vector<std::string> Locale::preferredLanguages() {
    {
        HostSettings& settings = hostSettings();
        std::lock_guard lock(settings.mutex);
        if (settings.preferredLanguages) return *settings.preferredLanguages;
    }
    std::vector<std::string> languages;
    // Duplicates are judged by finished tag, and the first position wins: "pt_BR.UTF-8" after
    // "pt-BR" adds nothing.
    auto add = [&languages](std::string_view value) {
        if (auto tag = languageTag(value); tag && std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
            languages.push_back(*tag);
        }
    };
    // As gettext does: LANGUAGE lists the languages unless the locale itself is the POSIX one.
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(variable);
        if (!locale.empty()) break;
    }
    const std::string list = environment("LANGUAGE");
    // posixName is also empty when no locale variable is set, so LANGUAGE is ignored in that case
    // as well.
    if (!list.empty() && !posixName(locale).empty()) {
        std::size_t start = 0;
        // For "fr:de" the first round adds "fr" and moves start to 3, the second adds "de" and
        // moves it to 6, past the size of 5. Empty items, as after a trailing colon, reach add and
        // are dropped there.
        while (start <= list.size()) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            add(std::string_view(list).substr(start, colon - start));
            start = colon + 1;
        }
    }
    // Comes last, as the fallback: LANGUAGE="fr" with LANG="de_DE.UTF-8" gives "fr", "de-DE".
    if (!locale.empty()) add(locale);
    return languages;
}

void Locale::setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
    HostSettings& settings = hostSettings();
    std::lock_guard lock(settings.mutex);
    settings.preferredLanguages = std::move(languages);
}

const std::vector<std::string>& Locale::availableIdentifiers() {
    static const std::vector<std::string> identifiers = [] {
        std::vector<std::string> list;
        int32_t count = 0;
        const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
        list.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) list.emplace_back(locales[i].getName());
        // isAvailableIdentifier does a binary search, which needs this order.
        std::sort(list.begin(), list.end());
        return list;
    }();
    return identifiers;
}

// Matches ICU's exact spelling only: "fr_CA" can be found, "fr-CA" cannot.
bool Locale::isAvailableIdentifier(std::string_view identifier) {
    const auto& identifiers = availableIdentifiers();
    return std::binary_search(identifiers.begin(), identifiers.end(), identifier,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

std::optional<std::string> Locale::languageTag(std::string_view posixOrTag) {
    const std::string name = posixName(posixOrTag);
    if (name.empty()) return std::nullopt;
    icu::Locale locale = icuLocale(name);
    if (locale.isBogus() || *locale.getLanguage() == '\0') return std::nullopt;
    // Only the script is taken from ICU's likely subtags, and the region stays as given: "zh"
    // becomes "zh-Hans", not "zh-Hans-CN". The identifier is rebuilt from language, script and
    // region.
    if (std::string_view(locale.getLanguage()) == "zh" && *locale.getScript() == '\0') {
        // Works on a copy, so that a failure leaves locale as it was and the tag goes out without
        // a script.
        icu::Locale likely(locale);
        UErrorCode status = U_ZERO_ERROR;
        likely.addLikelySubtags(status);
        if (U_SUCCESS(status) && *likely.getScript() != '\0') {
            std::string id = std::string(locale.getLanguage()) + "_" + likely.getScript();
            if (*locale.getCountry() != '\0') id += std::string("_") + locale.getCountry();
            locale = icu::Locale(id.c_str());
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    // "und" is the standard tag for an undetermined language, so it counts as no language.
    if (U_FAILURE(status) || tag.empty() || tag == "und") return std::nullopt;
    return tag;
}

}  // namespace platform::foundation
