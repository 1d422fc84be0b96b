/*
 * Classifies the host's build from the property list embedded in its provisioning profile.
 * getMobileProvision locates the file, cuts the XML out of the surrounding bytes and has libxml2
 * parse it; parseValue turns the tree into PropertyValue objects, and releaseMode reads a few keys
 * of the result. A missing profile and a parsed one are cached under mutex_, while a failed read
 * or parse is not, so a later call repeats the work. An empty dictionary stands for "no profile"
 * and differs from no dictionary at all.
 */
#include "foundation/logging/ReleaseMode.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvanta {

namespace {

using platform::foundation::Base64;
using platform::foundation::Bundle;
using platform::foundation::PropertyValue;

constexpr const char* kProfileName = "embedded";
constexpr const char* kProfileType = "mobileprovision";

// The type test comes first because text and comment nodes are no elements. node must not be null.
bool isNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::string textOf(const xmlNode* node) {
    // libxml2 returns a newly allocated copy here, so it has to be released after the text is
    // taken over.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Starts with node itself, so a caller moving on passes item->next. Skips the whitespace text and
// comments between elements, and accepts null, as for an empty container.
const xmlNode* firstElement(const xmlNode* node) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) return node;
    }
    return nullptr;
}

// Text of whitespace alone gives an empty string. For "  42\n", first is 2 and last is 3, so
// substr(2, 2) gives "42".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// One property-list value; nothing, with error set, when the element is not one.
std::optional<PropertyValue> parseValue(const xmlNode* node, std::string& error, int depth) {
    // The outermost value has depth 0 and each container adds one, so 64 is accepted and 65
    // refused. This bounds the recursion on a hostile or damaged file.
    if (depth > 64) {
        error = "property list nested too deeply";
        return std::nullopt;
    }
    if (isNamed(node, "dict")) {
        PropertyValue::Dictionary dict;
        const xmlNode* child = firstElement(node->children);
        // Keys and values are siblings in turn: child stands on a key, item on the value after it,
        // and the next round starts behind item. One bad entry fails the whole dictionary.
        while (child) {
            if (!isNamed(child, "key")) {
                error = "expected a key in a dictionary";
                return std::nullopt;
            }
            const std::string key = textOf(child);
            const xmlNode* item = firstElement(child->next);
            if (!item) {
                error = "key \"" + key + "\" has no value";
                return std::nullopt;
            }
            auto value = parseValue(item, error, depth + 1);
            if (!value) return std::nullopt;
            // When a key occurs twice, the later value wins.
            dict.insert_or_assign(key, std::move(*value));
            child = firstElement(item->next);
        }
        return PropertyValue(std::move(dict));
    }
    if (isNamed(node, "array")) {
        PropertyValue::Array array;
        for (const xmlNode* child = firstElement(node->children); child; child = firstElement(child->next)) {
            auto value = parseValue(child, error, depth + 1);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return PropertyValue(std::move(array));
    }
    if (isNamed(node, "true")) return PropertyValue(true);
    if (isNamed(node, "false")) return PropertyValue(false);
    if (isNamed(node, "string")) return PropertyValue(textOf(node));
    if (isNamed(node, "date")) return PropertyValue(trimmed(textOf(node)));  // nothing reads dates
    if (isNamed(node, "data")) {
        auto bytes = Base64::decode(textOf(node), true);
        if (!bytes) {
            error = "invalid data";
            return std::nullopt;
        }
        return PropertyValue(PropertyValue::Data(bytes->begin(), bytes->end()));
    }
    if (isNamed(node, "integer") || isNamed(node, "real")) {
        const std::string text = trimmed(textOf(node));
        char* end = nullptr;
        // strtoll and strtod set errno on a range error but do not clear it on success, so an old
        // ERANGE would reject a good number.
        errno = 0;
        std::optional<PropertyValue> value;
        if (isNamed(node, "integer")) {
            value = PropertyValue(static_cast<std::int64_t>(std::strtoll(text.c_str(), &end, 10)));
        } else {
            value = PropertyValue(std::strtod(text.c_str(), &end));
        }
        // For "12x" end stops at the x, short of the text's end, so the number is refused. Empty
        // text needs its own test, because there end equals the start and the end alike.
        if (text.empty() || errno == ERANGE || end != text.c_str() + text.size()) {
            error = "invalid number \"" + text + "\"";
            return std::nullopt;
        }
        return value;
    }
    error = "unexpected element <" + std::string(reinterpret_cast<const char*>(node->name)) + ">";
    return std::nullopt;
}

// The property list in XML form; nothing, with error set, when it does not parse to a dictionary.
std::optional<ReleaseMode::Dictionary> parsePropertyList(const std::string& text, std::string& error) {
    // Network access and entity expansion stay off: the profile is outside input.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "embedded.mobileprovision",
                                  nullptr, options);
    if (!doc) {
        const xmlError* last = xmlGetLastError();
        // libxml2 messages usually end in a line break, which would split the console note.
        error = last && last->message ? trimmed(last->message) : "malformed XML";
        return std::nullopt;
    }
    std::optional<ReleaseMode::Dictionary> result;
    const xmlNode* root = xmlDocGetRootElement(doc);
    // Only the first element inside plist is taken as the value; a different root element counts
    // as having none.
    const xmlNode* top = root && isNamed(root, "plist") ? firstElement(root->children) : nullptr;
    if (!top) {
        error = "no property list value";
    } else if (auto value = parseValue(top, error, 0)) {
        if (const auto* dict = value->dictionaryValue()) {
            // Copied out, since value goes out of scope before the return. The copy holds no
            // pointers into doc, which can then be freed.
            result = *dict;
        } else {
            error = "the property list is not a dictionary";
        }
    }
    xmlFreeDoc(doc);
    return result;
}

// A missing key and a value of another type both read as false; a string element holding "true" is
// therefore false as well.
bool boolValue(const ReleaseMode::Dictionary& dict, const std::string& key) {
    auto it = dict.find(key);
    if (it == dict.end()) return false;
    const bool* flag = it->second.getIf<bool>();
    return flag && *flag;
}

void printToConsole(const std::string& line) {
    // Line and line break go out in one call, so output from another thread does not fall between
    // them.
    std::string out = line;
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

ReleaseMode::ReleaseMode(ProfileLocator locator) : locator_(std::move(locator)), console_(printToConsole) {}

ReleaseMode::ProfileLocator ReleaseMode::mainBundleLocator() {
    return []() -> std::optional<std::filesystem::path> {
        const auto bundle = Bundle::main();
        if (!bundle) return std::nullopt;
        return bundle->pathForResource(kProfileName, kProfileType);
    };
}

ReleaseMode& ReleaseMode::shared() {
    static ReleaseMode& mode = *new ReleaseMode(mainBundleLocator());  // Never destroyed: read while logging at exit.
    return mode;
}

std::optional<ReleaseMode::Dictionary> ReleaseMode::getMobileProvision() {
    // The bundle lookup may log, and logging asks for the build kind: a nested call on the
    // resolving thread gets no answer instead of waiting on itself.
    thread_local const ReleaseMode* resolving = nullptr;
    // Tested before the lock, because std::mutex is not recursive and a nested call would block
    // forever. releaseMode reports such a call as unknown.
    if (resolving == this) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (mobileProvision_) return mobileProvision_;
    resolving = this;
    // Clears the marker on each way out, exceptions included. If it stayed set, later calls on
    // this thread would get no answer.
    struct Done {
        const ReleaseMode*& flag;
        ~Done() { flag = nullptr; }
    } done{resolving};

    const auto path = locator_ ? locator_() : std::nullopt;
    if (!path) {
        // Cached like a parsed profile, so the locator is not asked again. releaseMode takes the
        // empty dictionary for a simulator build.
        mobileProvision_ = Dictionary{};
        return mobileProvision_;
    }
    // Read byte for byte (ISO Latin 1: every byte is one character).
    std::ifstream file(*path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;

    // The XML sits among other bytes of the file, so its start is searched for. The tag is left
    // open to allow attributes, and "<!DOCTYPE plist" does not match.
    const auto begin = text.find("<plist");
    if (begin == std::string::npos) {
        console_("unable to find beginning of plist");
        return std::nullopt;
    }
    const auto end = text.find("</plist>", begin);
    if (end == std::string::npos) {
        console_("unable to find end of plist");
        return std::nullopt;
    }
    // The cut stops before the closing tag, which is then put back. With begin at 60 and end at
    // 500, 440 characters are taken and the 8 of "</plist>" added.
    const std::string extracted = text.substr(begin, end - begin) + "</plist>";

    std::string error;
    auto parsed = parsePropertyList(extracted, error);
    if (!parsed) {
        console_("error parsing extracted plist — " + error);
        return std::nullopt;
    }
    // Reached only after a full parse; from here on calls return a copy of this dictionary without
    // touching the file.
    mobileProvision_ = std::move(parsed);
    return mobileProvision_;
}

UIApplicationReleaseMode ReleaseMode::releaseMode() {
    const auto profile = getMobileProvision();
    if (!profile) return UIApplicationReleaseMode::releaseModeUnknown;
    if (profile->empty()) return UIApplicationReleaseMode::releaseModeSimulator;
    // Comes before the device list, so a profile that has both is an enterprise one.
    if (boolValue(*profile, "ProvisionsAllDevices")) return UIApplicationReleaseMode::releaseModeEnterprise;

    auto devices = profile->find("ProvisionedDevices");
    if (devices != profile->end()) {
        const auto* array = devices->second.arrayValue();
        // An empty list, or a value that is no array, is treated like a missing one and falls
        // through to the App Store result.
        if (array && !array->empty()) {
            // Stays false without an Entitlements dictionary or its flag, which makes a build with
            // listed devices ad hoc.
            bool debuggable = false;
            auto entitlements = profile->find("Entitlements");
            if (entitlements != profile->end()) {
                if (const auto* dict = entitlements->second.dictionaryValue()) {
                    debuggable = boolValue(*dict, "get-task-allow");
                }
            }
            return debuggable ? UIApplicationReleaseMode::releaseModeDevelopment
                              : UIApplicationReleaseMode::releaseModeAdHoc;
        }
    }
    return UIApplicationReleaseMode::releaseModeAppStore;
}

}  // namespace orvanta
