/*
 * Turns a batch of log events into one JSON body, posts it and reports the outcome on the main
 * queue. start() leads to sendLogs(), which builds the body with createJsonDataObject() and hands
 * it to the transport; the answer comes back through invokeCompletion() or invokeFailure(), and
 * both end in finishOperation(). The mutex covers the event list and both callbacks, since a
 * cancel may clear the callbacks while a request is under way.
 */
#include "foundation/logging/SendLogsOperation.h"

#include "foundation/logging/LogsManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Text.h"

#include <nlohmann/json.hpp>

namespace orvanta {

using platform::foundation::Error;
using platform::foundation::Text;

namespace {

// Notes about uploads are console lines, never records: a record would feed the uploads it
// describes.
void printLine(const std::string& text) { LogsManager::instance().printConsoleLine(text); }

// Domain "Net", code 5 and message "lost" give: Error Domain=Net Code=5 "lost". Without a message
// the text ends after the code.
std::string errorText(const std::optional<Error>& error) {
    if (!error) return "nil";
    std::string text = "Error Domain=" + error->domain() + " Code=" + std::to_string(error->code());
    if (auto message = error->stringValue("Message")) text += " \"" + *message + "\"";
    return text;
}

// How every record object begins in the pretty layout.
constexpr std::string_view kRecordStart = "{\n    \"url\" :";

}  // namespace

SendLogsOperation::SendLogsOperation(std::vector<Quillary> logsEvent, std::string quillaryDomain,
                                     std::string quillaryUrl, Completion completion, Failure failure,
                                     std::shared_ptr<RemoteLogServices> services)
    : quillaryDomain_(std::move(quillaryDomain)),
      quillaryUrl_(std::move(quillaryUrl)),
      services_(std::move(services)),
      logsEvent_(std::move(logsEvent)),
      completion_(std::move(completion)),
      failure_(std::move(failure)) {}

std::size_t SendLogsOperation::pendingEventCount() const {
    std::lock_guard lock(mutex_);
    return logsEvent_.size();
}

void SendLogsOperation::start() {
    QVOperation::start();
    // An operation cancelled before its start must still reach finished, or a queue holding it
    // would go on waiting for it.
    if (isCancelled()) {
        finishOperation();
        return;
    }
    printLine("SendLogsOperation started");
    sendLogs();
}

// Neither stops a request nor finishes the operation: when the answer comes, the invoke methods
// find no callback and only finish.
void SendLogsOperation::clearOperationOnCancel() {
    std::lock_guard lock(mutex_);
    completion_ = nullptr;
    failure_ = nullptr;
}

std::optional<std::string> SendLogsOperation::createJsonDataObject(const std::vector<Quillary>& logsEvent,
                                                                   std::int64_t maxJsonStringSize) {
    if (logsEvent.empty()) {
        printLine("logsEvent array is empty");
        return std::nullopt;
    }
    std::string text = "[\n";
    for (std::size_t i = 0; i < logsEvent.size(); ++i) {
        if (i > 0) text.append(",\n");
        logsEvent[i].appendPrettyJSON(text);
    }
    text.append("\n]");
    return adjustJsonStringSize(text, maxJsonStringSize);
}

std::optional<std::string> SendLogsOperation::adjustJsonStringSize(const std::string& jsonString,
                                                                   std::int64_t maxJsonStringSize) {
    const std::int64_t count = Text::characterCount(jsonString);
    if (count <= maxJsonStringSize) return jsonString;
    // Keeps the newest end: with 120 characters and a cap of 100, the tail is characters 20 to
    // 119. The cut may land inside a record, so the text resumes at the first record start found
    // in the tail.
    const std::string tail = Text::substring(jsonString, count - maxJsonStringSize, maxJsonStringSize);
    const auto start = tail.find(kRecordStart);
    if (start == std::string::npos) {
        printLine("Exists only one log which is longer then expected by Quillary");
        return std::nullopt;
    }
    // The cut lost the array's opening bracket, so it is put back; the closing one is still at the
    // end of the tail.
    return "[\n  " + tail.substr(start);
}

void SendLogsOperation::sendLogs() {
    std::vector<Quillary> events;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the body is built without holding the lock; the list itself stays whole
        // if no body can be made.
        events = logsEvent_;
    }
    auto body = createJsonDataObject(events, MaxJsonStringSize);
    if (!body) {
        printLine("Error! Couldn't create JSON object");
        finishOperation();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // From here on pendingEventCount() gives 0, before the transport has answered.
        logsEvent_.clear();
    }
    printLine("Sending logs to quillary.");

    std::string address = quillaryUrl_;
    // Only the first placeholder is replaced: "%@/logs" with domain "host" becomes "host/logs". An
    // address without one is used as it stands.
    if (const auto at = address.find("%@"); at != std::string::npos) address.replace(at, 2, quillaryDomain_);

    RemoteLogServices::Request request;
    request.method = "POST";
    request.dataPost = std::move(*body);
    request.destination = std::move(address);
    request.headers = {{"Content-Type", "application/json"}};
    request.useCache = true;

    // The handlers hold the operation alive until the answer; this needs an operation owned by a
    // shared_ptr.
    auto self = std::static_pointer_cast<SendLogsOperation>(shared_from_this());
    services_->httpRequest(
        request,
        [self](const std::optional<nlohmann::json>& response) {
            printLine("Sending to quillary succeeded - Response: " + (response ? response->dump() : std::string("nil")));
            self->invokeCompletion();
        },
        [self](const std::optional<Error>& error) {
            printLine("Sending to quillary failed - error: " + errorText(error));
            self->invokeFailure(error);
        });
}

void SendLogsOperation::invokeCompletion() {
    auto self = std::static_pointer_cast<SendLogsOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([self] {
        Completion completion;
        {
            std::lock_guard lock(self->mutex_);
            // Read only now, on the main queue, so a cancel made in the meantime still silences
            // the callback. It is called after the lock is released, because a callback that
            // cancels this operation would lock the same mutex again.
            completion = self->completion_;
        }
        if (completion) completion();
        self->finishOperation();
    });
}

void SendLogsOperation::invokeFailure(std::optional<Error> error) {
    auto self = std::static_pointer_cast<SendLogsOperation>(shared_from_this());
    platform::dispatch::Queue::main().async([self, error = std::move(error)] {
        Failure failure;
        {
            std::lock_guard lock(self->mutex_);
            failure = self->failure_;
        }
        if (failure) failure(error);
        self->finishOperation();
    });
}

}  // namespace orvanta
