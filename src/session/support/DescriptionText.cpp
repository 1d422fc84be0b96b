/*
 * Turns numbers, errors, dates and URLs into text for log lines, keeping no state between calls.
 */
#include "session/support/DescriptionText.h"

#include "session/support/CurlURL.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>


namespace orvanta {

std::string DescriptionText::number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Whole numbers below 1e16 keep one decimal, so 3000 reads 3000.0; from 1e16 on they take the
    // loop below and read 1e+16.
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        // For 0.25, one digit gives 0.2, which reads back differently, and two digits give 0.25,
        // so the loop ends there. Seventeen digits are enough for any double.
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

std::string DescriptionText::error(const platform::foundation::Error& error) {
    std::string text = "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code());
    // The Message entry wins over the localized description; with neither, the text ends after the
    // code.
    if (auto message = error.stringValue("Message")) {
        text += " \"" + *message + "\"";
    } else if (auto description = error.stringValue(platform::foundation::Error::LocalizedDescriptionKey)) {
        text += " \"" + *description + "\"";
    }
    return text;
}

std::string DescriptionText::error(const std::optional<platform::foundation::Error>& error) {
    return error ? DescriptionText::error(*error) : std::string("nil");
}

std::string DescriptionText::date(double secondsSince1970) {
    // floor() rounds down before 1970 too: -0.5 becomes -1, the last second of 1969, where a plain
    // cast would give 0.
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm parts{};
    if (!gmtime_r(&whole, &parts)) return std::to_string(secondsSince1970);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

std::string DescriptionText::urlWithoutQuery(const std::string& url) {
    const auto cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

std::string DescriptionText::urlForLog(std::string_view url) {
    const auto parts = CurlURL::schemeAndHost(url);
    return parts ? parts->first + "://" + parts->second : "<url>";
}

}  // namespace orvanta
