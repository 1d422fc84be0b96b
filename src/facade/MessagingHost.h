#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orvanta {

// What a host application on this system sets up before it creates Messaging: what a mobile
// operating system would have given it (an application container, the library's bundle, the
// trust store, the network's state) and the main run loop, which the host drives. Main thread.
class MessagingHost {
public:
    struct Environment {
        // The application container: Documents, Library and tmp are made below it.
        std::filesystem::path containerFolder;
        std::string applicationIdentifier;
        // The library's resource bundle (Info.json, string tables, images, data model).
        std::filesystem::path libraryResources;
        // A CA to trust besides the system's, for a back end signed by its own.
        std::filesystem::path caFile;
        // The XMPP server to connect to; the domain's own resolution when the host is empty.
        std::string xmppHost;
        int xmppPort = 0;
        // The address the messaging service's protocol messages come from and its requests go
        // to, for a back end whose discovery answer names none; empty: the XMPP domain and its
        // components, requests going where the last protocol message came from.
        std::string streamServiceAddress;
        // The back end runs on this machine: it is reachable whether or not the machine has a
        // route outside.
        bool backendIsLocal = false;
        // The library's log lines on standard error.
        bool printLogEntries = false;
    };

    // Before Messaging::create. A missing bundle is found by the creation, which then fails.
    static void configure(const Environment& environment);
    // The resource folder the last configure named (empty before), found or not: a creation
    // that finds no bundle says where it looked.
    static std::filesystem::path configuredLibraryResources();

    // Runs the main queue's work as it falls due until the predicate holds or maxSeconds of real
    // time have passed; false on time-out. The predicate is looked at after the work, at each
    // timer and wake-up, and at least every predicateRecheckInterval seconds besides, so a
    // condition that time alone makes true (or another thread, without wakeMainLoop) ends the
    // wait within that.
    static bool runMainLoopUntil(const std::function<bool()>& predicate, double maxSeconds);
    static constexpr double predicateRecheckInterval = 0.01;
    // Runs what the main queue holds now, without waiting for timers.
    static void runMainLoopUntilIdle();
    // Sleeps until the main queue has work (a task posted, a timer due, a wake-up) or maxSeconds
    // of real time have passed, and runs it; false when nothing came. A host that draws after
    // each turn draws only when something happened.
    static bool runMainLoopOnce(double maxSeconds);
    // Wakes a main loop waiting in runMainLoopUntil so it looks at its predicate again. Any
    // thread.
    static void wakeMainLoop();
};

}  // namespace orvanta
