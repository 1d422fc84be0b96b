#include "facade/MessagingLifetime.h"

#include "linkpreview/LinkPreviewManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/HttpClient.h"
#include "platform/xmpp/XmppStream.h"
#include "session/http/HttpRequestRunner.h"

namespace orvanta {

namespace {

// Main queue only. Trivially destroyed: a host may let its last object go at exit.
int liveObjects = 0;

}  // namespace

void MessagingLifetime::objectMade() {
    platform::dispatch::assertMain("MessagingLifetime::objectMade");
    if (liveObjects++ == 0) HttpRequestRunner::shared().open();
}

void MessagingLifetime::objectGone() {
    platform::dispatch::assertMain("MessagingLifetime::objectGone");
    if (--liveObjects > 0) return;
    // The domain-service lookups, log uploads and other requests end with their retry waits, and
    // what asks later is refused at once, until a new object comes.
    HttpRequestRunner::shared().close();
    // Link previews fetch outside the transfer thread: they end with their operations.
    LinkPreviewManager::instance().cancelAllOperations();
    // The stream and transfer threads go too, so none of them outlives the library; transfers
    // under way end as cancelled, without waiting for a host name still being looked up (its
    // look-up's own thread ends by itself, and nothing of the library's runs on it).
    platform::xmpp::XmppStream::shutdownAll();
    platform::net::HttpClient::shared().shutdown();
}

}  // namespace orvanta
