#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/net/HttpTask.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::net {

// HTTP(S) on libcurl. One transfer thread multiplexes every task, so connections to a host
// are kept and reused. TLS peer and host verification are always on; tests name their own CA.
// A request whose connection ended before any answer is sent again on a new connection a few
// times, all but the first after a short back-off on the Clock (the main run loop's timers).
class HttpClient {
public:
    static HttpClient& shared();

    std::shared_ptr<HttpTask> dataTask(HttpRequest request, HttpTask::Completion completion,
                                       dispatch::Queue queue = dispatch::Queue::main());
    std::shared_ptr<HttpTask> uploadTask(HttpRequest request, std::filesystem::path file,
                                         HttpTask::Completion completion,
                                         dispatch::Queue queue = dispatch::Queue::main());
    std::shared_ptr<HttpTask> downloadTask(HttpRequest request, HttpTask::DownloadCompletion completion,
                                           dispatch::Queue queue = dispatch::Queue::main());

    // Extra trust anchors (PEM file) in place of the system's; empty restores the system's.
    void setCaFile(std::filesystem::path caFile);
    std::filesystem::path caFile() const;
    // Where download tasks write their temporary files (default: the system temporary folder)
    // unless a request names its own folder.
    void setTemporaryDirectory(std::filesystem::path directory);
    // Removes the files that downloads of processes that ended mid-way left in directory; those
    // that downloads under way (in any process) write stay, and so does every other file. How
    // many went.
    static std::size_t removeAbandonedDownloads(const std::filesystem::path& directory);

    // Drops every cached answer.
    void clearCache();
    // Closes the connections kept for reuse once no transfer is running; returns when done.
    void closeIdleConnections();
    // Stops the transfer thread and waits for it (the library's tear-down); it never waits on a
    // name look-up, which is left to finish on its own. Transfers under way end as cancelled; the
    // next task starts the thread again, unless the process is exiting. At exit the thread stops
    // for good: what runs or waits then is dropped, and a task resumed later ends as cancelled
    // without a thread or a connection.
    void shutdown();
    // Whether the transfer thread stopped for good at exit: a transfer made outside it must not
    // start either.
    bool stoppedForGood() const;

private:
    HttpClient() = default;
    void start(const std::shared_ptr<HttpTask>& task);
    // Ends the task as cancelled; one that was never started still ends through the transfer thread.
    void cancel(const std::shared_ptr<HttpTask>& task, bool started);
    friend class HttpTask;
};

}  // namespace platform::net
