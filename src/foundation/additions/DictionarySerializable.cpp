/*
 * Builds the dictionary from the list a subclass returns; a label that occurs twice keeps the
 * value listed last.
 */
#include "foundation/additions/DictionarySerializable.h"

#include "foundation/utilities/Utils.h"

namespace orvanta {

std::map<std::string, std::any> DictionarySerializable::serializeToDictionary() const {
    std::map<std::string, std::any> dictionary;
    for (StoredProperty& entry : storedProperties()) {
        if (entry.label.empty()) continue;
        dictionary[entry.label] = Utils::unwrap(entry.value);
    }
    return dictionary;
}

}  // namespace orvanta
