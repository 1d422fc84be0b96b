#include "protocol/GeneralResponseEvent.h"

#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace orvanta {

namespace {

using ContainerParser = GeneralResponse::Event::StructuredContentMessage::ContainerParser;

std::mutex& parserMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const ContainerParser>& installedParser() {
    static std::shared_ptr<const ContainerParser> parser;
    return parser;
}

std::shared_ptr<const ContainerParser> currentParser() {
    const std::lock_guard lock(parserMutex());
    return installedParser();
}

}  // namespace

GeneralResponse::Event::StructuredContentMessage::StructuredContentMessage(const nlohmann::json* data) {
    if (data == nullptr) return;
    structuredContentData = ProtocolJson::share(*data);
    if (const auto parser = currentParser(); parser && *parser) {
        structuredContentItemsContainer = (*parser)(*structuredContentData);
    }
}

void GeneralResponse::Event::StructuredContentMessage::setContainerParser(ContainerParser parser) {
    auto shared = parser ? std::make_shared<const ContainerParser>(std::move(parser)) : nullptr;
    const std::lock_guard lock(parserMutex());
    installedParser() = std::move(shared);
}

}  // namespace orvanta
