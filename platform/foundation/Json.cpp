/*
 * Turns text into a JSON tree under a size and a depth limit, and reads typed values back out of
 * such a tree. Both parse overloads go through parseNoting, which checks the length and then lets
 * the library's SAX parser drive BoundedBuilder. The builder keeps a stack of the open containers
 * and hangs each new value on the innermost one; a handler that returns false ends the parse. The
 * typed accessors look a field up with member and answer nullopt or nullptr when its type does not
 * fit.
 */
#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace platform::foundation::json {

namespace {

using Json = nlohmann::json;

// Builds the document itself so that it can stop as soon as the input nests too deeply;
// the library's callback parser would only drop the deep values after reading them.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
public:
    BoundedBuilder(int maxDepth, ParseNotes* notes) : maxDepth_(maxDepth), notes_(notes) {}

    // Moves the tree out, so it is called once, after a parse that succeeded.
    Json takeResult() { return std::move(root_); }

    bool null() override { return add(Json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return add(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override { return add(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)) != nullptr; }
    bool string(string_t& value) override { return add(Json(std::move(value))) != nullptr; }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& value) override {
        // The name waits here until its value arrives; add and open read it then.
        key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Places a value and returns its address inside the tree, which open needs to make a new
    // container the current one. With no container open, the value is the root.
    Json* add(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json* container = stack_.back();
        if (container->is_array()) {
            container->push_back(std::move(value));
            return &container->back();
        }
        // A repeated key keeps its last value, as the library's own parser does.
        auto& members = container->get_ref<Json::object_t&>();
        auto [it, inserted] = members.try_emplace(key_);
        if (!inserted) noteRepeatedKey();
        it->second = std::move(value);
        return &it->second;
    }

    // The depth is checked before the container is added: with maxDepth 2, "[[1]]" passes, while
    // the third bracket of "[[[1]]]" finds two containers open and stops the parse. Scalars do not
    // count, so a maxDepth of 0 still accepts a lone number.
    bool open(Json&& container) {
        if (static_cast<int>(stack_.size()) >= maxDepth_) return false;
        // The name this container is found under; only needed to name a repeated member.
        const bool inArray = !stack_.empty() && stack_.back()->is_array();
        Json* slot = add(std::move(container));
        stack_.push_back(slot);
        // names_ grows and shrinks in step with stack_, so names_[i] belongs to stack_[i].
        if (notes_ != nullptr) names_.push_back(stack_.size() == 1 ? std::string() : inArray ? "[]" : key_);
        return true;
    }

    bool close() {
        stack_.pop_back();
        if (notes_ != nullptr) names_.pop_back();
        return true;
    }

    void noteRepeatedKey() {
        if (notes_ == nullptr) return;
        // Every repeat is counted, but only the first one has its path recorded.
        if (notes_->repeatedKeys++ != 0) return;
        // For {"body":{"changes":[{"type":1,"type":2}]}} the names are "", "body", "changes" and
        // "[]". "[]" is joined without a dot, and the key comes last: "body.changes[].type".
        std::string path;
        // names_[0] is the top level, which has no name.
        for (std::size_t i = 1; i < names_.size(); ++i) {
            if (!path.empty() && names_[i] != "[]") path += '.';
            path += names_[i];
            // Names beyond the bound would be cut off anyway, so a deep path is not built to its
            // end.
            if (path.size() > ParseNotes::MaxPathBytes) break;
        }
        if (!path.empty()) path += '.';
        path += key_;
        notes_->repeatedKey = printablePath(path);
    }

    // The path cut to its bound on a character boundary, without bytes that could break a log line.
    static std::string printablePath(const std::string& path) {
        std::string out;
        std::size_t end = path.size();
        const bool cut = end > ParseNotes::MaxPathBytes;
        if (cut) {
            // Three bytes are kept for the dots, so a cut path keeps at most 77 of its own. If
            // byte 77 continues a character that began at byte 76, end moves back to 76 and the
            // whole character is left out.
            end = ParseNotes::MaxPathBytes - 3;
            while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
        }
        out.reserve(end + 3);
        for (std::size_t i = 0; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(path[i]);
            // Bytes from 0x80 up pass unchanged, which keeps multi-byte characters whole.
            out += byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\' ? '?' : static_cast<char>(byte);
        }
        if (cut) out += "...";
        return out;
    }

    int maxDepth_;
    ParseNotes* notes_;
    Json root_;
    // Only the innermost container is ever modified, so pointers to its parents stay valid.
    std::vector<Json*> stack_;
    // The name of each open container ("[]" for an array's element); kept only when notes are asked for.
    std::vector<std::string> names_;
    std::string key_;
};

}  // namespace

namespace {

// The work behind both parse overloads; notes is null when the caller wants none. The final true
// passed to sax_parse makes it reject anything but whitespace after the value, so "1 2" is
// refused.
std::optional<Json> parseNoting(std::string_view text, ParseNotes* notes, std::size_t maxBytes, int maxDepth) {
    if (text.size() > maxBytes) return std::nullopt;
    try {
        BoundedBuilder builder(maxDepth, notes);
        if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true)) {
            return std::nullopt;
        }
        return builder.takeResult();
    } catch (...) {
        // Out of memory, or a parser fault: the caller sees unusable input either way.
        return std::nullopt;
    }
}

}  // namespace

std::optional<Json> parse(std::string_view text, std::size_t maxBytes, int maxDepth) {
    return parseNoting(text, nullptr, maxBytes, maxDepth);
}

std::optional<Json> parse(std::string_view text, ParseNotes& notes, std::size_t maxBytes, int maxDepth) {
    // Clears what an earlier parse left in notes. After a failed parse they can still hold repeats
    // met before the fault.
    notes = ParseNotes{};
    return parseNoting(text, &notes, maxBytes, maxDepth);
}

std::optional<std::int64_t> exactInteger(const Json& value) {
    // This test must come first: the library's is_number_integer is also true for unsigned values,
    // and reading 9223372036854775808 as signed would not keep its value.
    if (value.is_number_unsigned()) {
        const auto number = value.get<Json::number_unsigned_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<Json::number_integer_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Infinities and NaN are ruled out before the cast, as is a fraction: 200.5 truncates to
        // 200, which differs.
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        // -2^63 is representable exactly; 2^63 is not an int64.
        constexpr double lower = -9223372036854775808.0;
        constexpr double upper = 9223372036854775808.0;
        if (number < lower || number >= upper) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// The pointer leads into value itself, so it holds only while value lives and that field is not
// removed.
const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto& members = value.get_ref<const Json::object_t&>();
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

std::optional<std::string> string(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return found->get_ref<const std::string&>();
}

std::optional<bool> boolean(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<double> number(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr || !found->is_number()) return std::nullopt;
    // Integers are converted to double, so beyond 2^53 neighbours merge: 9007199254740993 reads as
    // 9007199254740992. Use integer where every digit counts.
    return found->get<double>();
}

std::optional<std::int64_t> integer(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr) return std::nullopt;
    return exactInteger(*found);
}

const Json* object(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found != nullptr && found->is_object() ? found : nullptr;
}

const Json* array(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found != nullptr && found->is_array() ? found : nullptr;
}

std::string stringify(const Json& value, bool pretty) {
    try {
        return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

}  // namespace platform::foundation::json
