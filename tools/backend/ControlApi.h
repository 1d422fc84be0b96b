#pragma once

#include <functional>

namespace orvanta::backend {

class ConfigurationService;
class DeliveryLog;
class DomainService;
class FaultPlan;
class HttpRouter;
class LogCollector;
class MessagingService;
class ObjectStore;
class PushRegistry;
class RequestJournal;
class ScriptedAgent;
class ServiceClock;

// The endpoints under /control/ with which tests make the service act (the agent writes, types,
// accepts, closes; off-hours begin; the clock moves; faults are arranged) and read what happened
// (conversations, deliveries on the streams, requests, uploaded logs, push registrations).
class ControlApi {
public:
    struct Parts {
        MessagingService& messaging;
        ScriptedAgent& agent;
        ServiceClock& clock;
        ConfigurationService& configuration;
        DomainService& domains;
        ObjectStore& objects;
        LogCollector& logs;
        PushRegistry& push;
        DeliveryLog& deliveries;
        RequestJournal& journal;
        FaultPlan& faults;
        std::function<bool()> xmppConnected;
    };

    static void install(HttpRouter& router, Parts parts);
};

}  // namespace orvanta::backend
