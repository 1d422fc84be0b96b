#include "facade/MessagingHost.h"

#include "foundation/constants/BundleIdentifier.h"
#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/xmpp/XmppStream.h"
#include "session/stream/MessageStream.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvanta {

namespace {

std::filesystem::path& libraryResourcesGiven() {
    // Never destroyed: objects that go at exit may still use it.
    static std::filesystem::path& path = *new std::filesystem::path();
    return path;
}

}  // namespace

std::filesystem::path MessagingHost::configuredLibraryResources() {
    platform::dispatch::assertMain("MessagingHost::configuredLibraryResources");
    return libraryResourcesGiven();
}

void MessagingHost::configure(const Environment& environment) {
    platform::dispatch::assertMain("MessagingHost::configure");
    libraryResourcesGiven() = environment.libraryResources;
    auto& container = platform::foundation::ApplicationContainer::shared();
    container.setRoot(environment.containerFolder);
    container.setApplicationIdentifier(environment.applicationIdentifier);
    platform::foundation::Bundle::registerBundle(bundleIdentifier, environment.libraryResources);
    LogsManager::setPrintLogEntries(environment.printLogEntries);
    if (!environment.caFile.empty()) platform::net::HttpClient::shared().setCaFile(environment.caFile);
    if (environment.backendIsLocal) platform::net::Reachability::shared().setOverride(true);
    orvanta::MessageStream::setDefaultServiceAddress(environment.streamServiceAddress);
    if (!environment.xmppHost.empty()) {
        platform::xmpp::XmppStream::setDefaultServer(
            {environment.xmppHost, static_cast<unsigned short>(environment.xmppPort), environment.caFile});
    }
}

// The pumps run the main queue's work on the calling thread: from any other thread that work
// would race the main thread's own.
bool MessagingHost::runMainLoopUntil(const std::function<bool()>& predicate, double maxSeconds) {
    platform::dispatch::assertMain("MessagingHost::runMainLoopUntil");
    using Steady = std::chrono::steady_clock;
    auto& loop = platform::dispatch::RunLoop::main();
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(std::max(0.0, maxSeconds)));
    // The loop looks at the predicate only when something happens on it: it is asked in short
    // turns, each of which looks again when it ends.
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - Steady::now()).count();
        if (loop.runUntil(predicate, std::clamp(left, 0.0, predicateRecheckInterval))) return true;
        if (Steady::now() >= deadline) return false;
    }
}

void MessagingHost::runMainLoopUntilIdle() {
    platform::dispatch::assertMain("MessagingHost::runMainLoopUntilIdle");
    platform::dispatch::RunLoop::main().runUntilIdle();
}

bool MessagingHost::runMainLoopOnce(double maxSeconds) {
    platform::dispatch::assertMain("MessagingHost::runMainLoopOnce");
    auto& loop = platform::dispatch::RunLoop::main();
    if (loop.runUntilIdle() > 0) return true;
    // The loop looks at the predicate once before it waits, and again after the work that woke it.
    bool waited = false;
    return loop.runUntil([&waited] { return std::exchange(waited, true); }, maxSeconds);
}

void MessagingHost::wakeMainLoop() {
    platform::dispatch::RunLoop::main().post([] {});
}

}  // namespace orvanta
