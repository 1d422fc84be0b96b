/*
 * Builds structured-content messages with a parser that a higher layer installs at run time. The
 * parser and its coding sit in one process-wide slot guarded by a mutex, and each constructor
 * takes the pair that is current at that moment. A message made before the installation keeps its
 * data but gets no container later.
 */
#include "protocol/GeneralResponseEvent.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace orvanta {

namespace {

using ContainerParser = GeneralResponse::Event::StructuredContentMessage::ContainerParser;
using ContainerCoding = GeneralResponse::Event::StructuredContentMessage::ContainerCoding;

// Held as one immutable pair, so a reader never sees the parser of one installation with the
// coding of another.
struct InstalledParser {
    ContainerParser parse;
    ContainerCoding coding;
};

std::mutex& parserMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const InstalledParser>& installedParser() {
    // Never destroyed: objects that go at exit may still use it.
    static std::shared_ptr<const InstalledParser>& parser = *new std::shared_ptr<const InstalledParser>();
    return parser;
}

// Returns a copy of the pointer, so the parser runs outside the lock and stays alive even if
// another thread replaces it meanwhile.
std::shared_ptr<const InstalledParser> currentParser() {
    const std::lock_guard lock(parserMutex());
    return installedParser();
}

}  // namespace

GeneralResponse::Event::StructuredContentMessage::StructuredContentMessage(const nlohmann::json* data) {
    if (data == nullptr) return;
    structuredContentData = ProtocolJson::share(*data);
    if (const auto parser = currentParser(); parser && parser->parse) {
        structuredContentItemsContainer = parser->parse(*structuredContentData);
        if (structuredContentItemsContainer && parser->coding) {
            archivableContainer = parser->coding(structuredContentItemsContainer);
        }
    }
}

void GeneralResponse::Event::StructuredContentMessage::setContainerParser(ContainerParser parser,
                                                                          ContainerCoding coding) {
    // An empty parser stores null, which drops the coding too.
    auto shared = parser ? std::make_shared<const InstalledParser>(InstalledParser{std::move(parser), std::move(coding)})
                         : nullptr;
    const std::lock_guard lock(parserMutex());
    installedParser() = std::move(shared);
}

}  // namespace orvanta
