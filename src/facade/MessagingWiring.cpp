#include "facade/MessagingWiring.h"

#include "cells/CellLinkOpener.h"
#include "cells/realtime/LinkPreviewManagerService.h"
#include "cells/realtime/LinkPreviewRealTimeView.h"
#include "cells/realtime/QVRealTimeLinkPreviewBuilder.h"
#include "content/parser/StructuredContentParser.h"
#include "engine/ZEMSessionEngine.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/manager/ZEMManager.h"
#include "facade/ConfigurationManager.h"
#include "facade/ConversationPresentation.h"
#include "facade/Messaging.h"
#include "facade/MessagingDelegate.h"
#include "files/QVFileManager.h"
#include "files/transport/GlobalTransportManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/ScreenResources.h"
#include "linkpreview/LinkPreviewManager.h"
#include "session/logging/QuillaryServices.h"
#include "session/model/QVModel.h"
#include "views/ViewNibs.h"

#include <algorithm>
#include <vector>

namespace orvanta {

namespace {

// What one live Messaging object wired, oldest first. Main queue only.
struct Wiring {
    std::weak_ptr<QVModel> model;
    std::weak_ptr<ZEMConversationHandlerDelegate> receiver;
};

std::vector<Wiring>& liveWirings() {
    // Never destroyed: a host may let its last object go at exit.
    static auto& wirings = *new std::vector<Wiring>();
    return wirings;
}

void pointEngineAt(const std::shared_ptr<QVModel>& model, const std::shared_ptr<ZEMConversationHandlerDelegate>& receiver) {
    auto& handler = ZEMConversationHandler::instance();
    handler.qvModel = model;
    handler.socket = model->networkConnection();
    // Made on first use, the manager makes itself the handler's delegate. The screen takes the
    // manager's delegate when it shows; the followed conversations hear the engine beside it.
    ZEMManager::instance().hostReceiver = receiver;
}

}  // namespace

void MessagingWiring::installServices() {
    // Made now, the file manager makes its folder and repairs transfers the last exit cut off.
    QVFileManager::instance();
    StructuredContentParser::install();
    // Made now, the link-preview manager hears of items shown while their image is missing.
    LinkPreviewManager::instance();
    // What an earlier run was downloading when it ended goes; what a live one writes stays.
    GlobalTransportManager::removeAbandonedDownloads();
    LinkPreviewManager::removeAbandonedDownloads();
}

void MessagingWiring::installOutlets() {
    auto& logs = LogsManager::instance();
    if (!logs.remoteOutlet()) QuillaryServices::installRemoteLogOutlet([] { return ConfigurationManager::sdkVersion(); });
    installScreenResources();
    ViewNibs::registerAll();
    ConversationPresentation::registerScenes();
    LinkPreviewRealTimeView::registerNib();
    // Composers that show the live strip preview their links through the link-preview manager.
    QVRealTimeLinkPreviewBuilder::install(std::make_shared<LinkPreviewManagerService>());
    // A link that is not a web address opens only when the host's delegate agrees; without a
    // Messaging object or a delegate nobody does.
    CellLinkOpener::setConfirmation([](const std::string& url, CellLinkOpener::Decision decision) {
        const auto messaging = Messaging::shared();
        const auto host = messaging ? messaging->delegate() : nullptr;
        if (!host) return;
        host->shouldOpenLink(url, std::move(decision));
    });
}

std::shared_ptr<QVModel> MessagingWiring::makeSessionModel(const MessagingConsumerProperties& consumerProperties) {
    QVModel::Environment environment;
    environment.engine = std::make_shared<ZEMSessionEngine>();
    environment.makeConfigurationManager = [](std::weak_ptr<NetworkConnectionProtocol> connection) {
        return std::make_shared<ConfigurationManager>(std::move(connection));
    };
    // The engine publishes through the transport of the consumer the model serves now.
    environment.transportMade = [](QVModel& model, const std::shared_ptr<NetworkConnectionProtocol>& transport) {
        auto& handler = ZEMConversationHandler::instance();
        if (handler.qvModel.get() == static_cast<QVModelProtocol*>(&model)) handler.socket = transport;
    };
    return QVModel::create(consumerProperties, std::move(environment));
}

void MessagingWiring::wireEngine(const std::shared_ptr<QVModel>& model,
                                 const std::shared_ptr<ZEMConversationHandlerDelegate>& receiver) {
    liveWirings().push_back({model, receiver});
    pointEngineAt(model, receiver);
}

void MessagingWiring::unwireEngine(const std::shared_ptr<QVModel>& model,
                                   const std::shared_ptr<ZEMConversationHandlerDelegate>& receiver) {
    auto& wirings = liveWirings();
    std::erase_if(wirings, [&model](const Wiring& wiring) {
        const auto wired = wiring.model.lock();
        return !wired || wired == model;
    });
    auto& handler = ZEMConversationHandler::instance();
    auto& manager = ZEMManager::instance();
    const bool served = handler.qvModel == model;
    if (served) {
        handler.qvModel.reset();
        handler.socket.reset();
    }
    if (manager.hostReceiver.lock() == receiver) manager.hostReceiver.reset();
    // An object still alive would otherwise send nothing more and hear nothing of the engine.
    if (!served || wirings.empty()) return;
    const auto& newest = wirings.back();
    if (const auto next = newest.model.lock()) pointEngineAt(next, newest.receiver.lock());
}

}  // namespace orvanta
