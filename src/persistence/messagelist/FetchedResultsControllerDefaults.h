#pragma once

namespace orvanta {

struct FetchedResultsControllerDefaults {
    // The cache name of the message list's fetched-results controller.
    static constexpr const char* CACHE_NAME = "rootCache";
};

}  // namespace orvanta
