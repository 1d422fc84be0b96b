#pragma once

#include <memory>

namespace orvanta {

class QVModel;
class ZEMConversationHandlerDelegate;
struct MessagingConsumerProperties;

// What the lower layers wait for from the front door, each set in one place: the file and card
// services, the remote log outlet, the screen resources, the session model with its engine
// and configuration manager, and the engine's transport, model and manager delegate.
class MessagingWiring {
public:
    // The file manager (its folder and the repair of cut-off transfers) and the card parser.
    static void installServices();
    // The log manager's remote outlet (unless one is plugged in), the screen resources, the
    // views' interface resources, and the host delegate's say over links that are not web
    // addresses.
    static void installOutlets();
    // The session model that owns the connection for these properties, with the engine it
    // reports to and the account-configuration manager over its transport.
    static std::shared_ptr<QVModel> makeSessionModel(const MessagingConsumerProperties& consumerProperties);
    // Points the engine at the model and its transport, and the engine manager's forwarded
    // callbacks at receiver. A later session replaces all three.
    static void wireEngine(const std::shared_ptr<QVModel>& model,
                           const std::shared_ptr<ZEMConversationHandlerDelegate>& receiver);
    // Undoes wireEngine. When the engine served this model, the newest session still alive takes
    // the engine back, whichever was made first; with none left the engine serves nobody.
    static void unwireEngine(const std::shared_ptr<QVModel>& model,
                             const std::shared_ptr<ZEMConversationHandlerDelegate>& receiver);
};

}  // namespace orvanta
