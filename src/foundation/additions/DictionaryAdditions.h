#pragma once

#include <cstdint>
#include <string>

namespace orvanta {

// What the library adds to dictionaries with text keys.
class DictionaryAdditions {
public:
    DictionaryAdditions() = delete;

    // Called before each insertion, keeps a cache at no more than max entries: when the count
    // is exactly max, the first entry of the dictionary's own order goes (whatever its age).
    // max below 1 changes nothing; neither does a count above max.
    template <typename Dictionary>
    static void clearIfReachedCount(Dictionary& dictionary, std::int64_t max) {
        if (max < 1) return;
        if (static_cast<std::int64_t>(dictionary.size()) == max) dictionary.erase(dictionary.begin());
    }
};

}  // namespace orvanta
