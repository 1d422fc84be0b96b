#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace platform::net {

class HttpClient;

// One transfer. Created suspended by HttpClient; resume() starts it. Every callback runs on
// the queue named at creation; the completion runs exactly once (also after cancel()).
class HttpTask : public std::enable_shared_from_this<HttpTask> {
public:
    enum class Kind { Data, Upload, Download };
    enum class State { Suspended, Running, Completed };

    // Data and upload tasks: the answer (body in memory) or an error.
    using Completion = std::function<void(std::optional<HttpResponse>, std::optional<foundation::Error>)>;
    // Download tasks: the temporary file the body was written to (the receiver moves it; it is
    // deleted after the callback otherwise), the answer, or an error.
    using DownloadCompletion = std::function<void(std::optional<std::filesystem::path>,
                                                  std::optional<HttpResponse>,
                                                  std::optional<foundation::Error>)>;
    // Bytes done and expected (0 when unknown), for the upload or the download direction.
    using Progress = std::function<void(std::int64_t done, std::int64_t expected)>;

    void resume();
    void cancel();
    State state() const { return state_.load(); }
    Kind kind() const { return kind_; }
    const HttpRequest& request() const { return request_; }
    std::uint64_t identifier() const { return identifier_; }

    void setProgressHandler(Progress progress) { progress_ = std::move(progress); }

private:
    friend class HttpClient;
    friend class CurlEngine;

    HttpTask(Kind kind, HttpRequest request, dispatch::Queue queue);

    Kind kind_;
    HttpRequest request_;
    dispatch::Queue queue_;
    std::filesystem::path uploadFile_;
    Completion completion_;
    DownloadCompletion downloadCompletion_;
    Progress progress_;
    std::atomic<State> state_{State::Suspended};
    std::atomic<bool> cancelled_{false};
    // Some of the request left on one of its connections (the client's own resends included).
    std::atomic<bool> requestLeft_{false};
    std::uint64_t identifier_;
};

}  // namespace platform::net
