// A host application: sets up its container and creates the library's Messaging object.
#include "facade/Messaging.h"
#include "facade/MessagingHost.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvanta_host CONTAINER\n";
        return 2;
    }
    orvanta::MessagingHost::Environment environment;
    environment.containerFolder = argv[1];
    environment.applicationIdentifier = "com.example.host";
    environment.libraryResources = ORVANTA_HOST_RESOURCES;
    orvanta::MessagingHost::configure(environment);

    auto messaging = orvanta::Messaging::create(orvanta::MessagingConsumerProperties(1, 1, "127.0.0.1:1"));
    if (!messaging) {
        std::cerr << "the library did not start\n";
        return 1;
    }
    std::cout << "created Messaging " << orvanta::Messaging::sdkVersion() << '\n';
    messaging.reset();
    orvanta::MessagingHost::runMainLoopUntilIdle();
    return 0;
}
