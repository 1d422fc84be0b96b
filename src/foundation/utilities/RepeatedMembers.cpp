/*
 * Turns the notes of a JSON parse into one warning line. A single repeated member is named; when
 * there are more, their total follows, as in "(3 repeated members in all)".
 */
#include "foundation/utilities/RepeatedMembers.h"

#include "foundation/logging/LogsManager.h"

#include <string>

namespace orvanta {

void logRepeatedMembers(std::string_view what, const platform::foundation::json::ParseNotes& notes) {
    if (notes.repeatedKeys == 0) return;
    std::string line = "Dropped an earlier value in " + std::string(what) + ": member \"" + notes.repeatedKey +
                       "\" is repeated, the last value is kept";
    if (notes.repeatedKeys > 1) line += " (" + std::to_string(notes.repeatedKeys) + " repeated members in all)";
    QVLOG_WARNING(line);
}

}  // namespace orvanta
