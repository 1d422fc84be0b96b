/*
 * Accepts uploads of log records and keeps the latest ones as JSON text. receive checks a whole
 * upload without the lock and only then appends it, so one bad record means that nothing of the
 * upload is stored. recordsJson parses the stored texts back into one list, oldest first. The
 * mutex guards the record queue, which both share.
 */
#include "tools/backend/LogCollector.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/JsonFields.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <vector>

namespace orvanta::backend {

namespace {

// Each of these must be present as a string. A name added here must also be added to the allowed
// list in receive, or records that carry it are refused as unknown. subContext is left out because
// it may be null.
constexpr std::array<std::string_view, 10> TextMembers{"url",       "time",     "logLevel", "context",    "msg",
                                                       "namespace", "accountId", "uid",      "sdkVersion", "title"};

bool isLevel(const std::string& level) {
    return level == "TRACE" || level == "DEBUG" || level == "INFO" || level == "WARNING" || level == "ERROR" ||
           level == "OFF";
}

}  // namespace

std::size_t LogCollector::receive(const std::string& body) {
    const auto records = JsonFields::parse(body, "the log upload", true);
    // parse also lets a single object through, so the array has to be checked for separately.
    if (!records.is_array()) throw ApiError(400, "the log upload is not a JSON array");
    if (records.empty()) throw ApiError(400, "the log upload holds no record");
    std::vector<std::string> accepted;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        // Errors name the record by its index from 0, as in "record 2.msg is not a string".
        const std::string path = "record " + std::to_string(i);
        if (!record.is_object()) throw ApiError(400, path + " is not an object");
        JsonFields::onlyMembers(record,
                                {"url", "time", "logLevel", "context", "msg", "namespace", "accountId", "uid",
                                 "sdkVersion", "title", "subContext"},
                                path);
        for (const auto member : TextMembers) JsonFields::string(record, member, path);
        const auto& subContext = JsonFields::required(record, "subContext", path);
        if (!subContext.is_string() && !subContext.is_null()) {
            throw ApiError(400, path + ".subContext is neither a string nor null");
        }
        // record is const, so operator[] needs the key to exist; the loop over TextMembers has
        // already made sure of that.
        if (!isLevel(record["logLevel"].get<std::string>())) throw ApiError(400, path + ".logLevel is not a level");
        accepted.push_back(platform::foundation::json::stringify(record));
    }
    std::lock_guard lock(mutex_);
    for (auto& record : accepted) {
        records_.push_back(std::move(record));
        // The oldest record goes first. An upload longer than MaxRecords keeps only its last
        // records.
        if (records_.size() > MaxRecords) records_.pop_front();
    }
    // Moving the strings out leaves the vector's size as it was, so this counts every record of
    // the upload, even those the limit has already pushed out.
    return accepted.size();
}

nlohmann::json LogCollector::recordsJson() const {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records_) {
        auto parsed = platform::foundation::json::parse(record);
        if (parsed) list.push_back(std::move(*parsed));
    }
    return list;
}

}  // namespace orvanta::backend
