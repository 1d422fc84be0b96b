#include "platform/net/HttpClient.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"
#include "platform/net/CurlLibrary.h"
#include "platform/net/HttpHeaderParser.h"
#include "platform/net/OutsideTransfer.h"
#include "platform/net/PartialFiles.h"
#include "platform/net/PublicAddress.h"
#include "platform/net/UrlError.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace platform::net {

using foundation::Error;

namespace {

// A download's file while its body arrives: this and six characters.
constexpr std::string_view kDownloadPrefix = "orvanta-download-";

struct CachedAnswer {
    double expiry;
    HttpResponse response;
};

// The body length the answer's headers announce, as sent (before any decoding).
std::optional<long long> announcedLength(const HttpResponse& response) {
    const auto length = response.header("Content-Length");
    if (!length) return std::nullopt;
    char* end = nullptr;
    const long long announced = std::strtoll(length->c_str(), &end, 10);
    if (end == length->c_str() || announced < 0) return std::nullopt;
    return announced;
}

// Whether the body comes encoded (gzip, ...): what is written out is then the decoded body.
bool isEncoded(const HttpResponse& response) {
    const auto encoding = response.header("Content-Encoding");
    if (!encoding) return false;
    std::string name;
    for (const char c : *encoding) {
        if (c != ' ' && c != '\t') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return !name.empty() && name != "identity";
}

}  // namespace

// The transfer thread: one curl multi handle whose connection cache serves every task.
class CurlEngine {
public:
    static CurlEngine& instance() {
        static CurlEngine* engine = new CurlEngine();  // lives for the process; its thread is joined by stop()
        return *engine;
    }

    void add(std::shared_ptr<HttpTask> task) { start(Pending{std::move(task), 0}); }

    // Ends the transfer thread and waits for it; running transfers end as cancelled. The next
    // task starts a new thread.
    void stop() { stopThread(true); }

    // The stop at exit, for good: what runs or waits is only dropped (its caller may be gone); a
    // task asked for later ends as cancelled, and no thread starts again. The connections of the
    // transfers made outside the thread are shut, and they are not waited for: a name lookup or a
    // held thread never holds the exit.
    void stopForGood() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        stopThread(false);
        OutsideTransfer::stopForGood();
    }

    bool ended() const { return ended_.load(); }

    void cancel(std::uint64_t id) {
        std::shared_ptr<HttpTask> waiting;
        {
            std::lock_guard lock(mutex_);
            if (auto it = waiting_.find(id); it != waiting_.end()) {
                it->second.timer->invalidate();
                waiting = std::move(it->second.task);
                waiting_.erase(it);
            } else {
                cancels_.insert(id);
                curl_multi_wakeup(multi_);
            }
        }
        if (waiting) deliverCancelled(std::move(waiting));
    }

    void setCaFile(std::filesystem::path path) {
        std::lock_guard lock(mutex_);
        caFile_ = std::move(path);
    }
    std::filesystem::path caFile() {
        std::lock_guard lock(mutex_);
        return caFile_;
    }
    void setTemporaryDirectory(std::filesystem::path path) {
        std::lock_guard lock(mutex_);
        tmpDir_ = std::move(path);
    }
    void clearCache() {
        std::lock_guard lock(cacheMutex_);
        cache_.clear();
        cacheOrder_.clear();
    }

    void closeIdleConnections() {
        std::unique_lock lock(mutex_);
        const auto generation = ++closeRequests_;
        startThreadLocked();
        curl_multi_wakeup(multi_);
        closed_.wait(lock, [&] { return closedGeneration_ >= generation || !thread_.joinable(); });
    }

    std::optional<HttpResponse> cached(const std::string& url) {
        std::lock_guard lock(cacheMutex_);
        auto it = cache_.find(url);
        if (it == cache_.end()) return std::nullopt;
        if (it->second.expiry <= dispatch::Clock::current().now()) {
            cache_.erase(it);
            cacheOrder_.remove(url);
            return std::nullopt;
        }
        return it->second.response;
    }

private:
    void stopThread(bool reportCancelled) {
        std::thread worker;
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) return;
            stopping_ = true;
            reportCancelled_ = reportCancelled;
            worker = std::move(thread_);
            curl_multi_wakeup(multi_);
        }
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
        std::lock_guard lock(mutex_);
        stopping_ = false;
        closed_.notify_all();
    }

    // A task to start, with how many times it was already sent again.
    struct Pending {
        std::shared_ptr<HttpTask> task;
        int resends = 0;
    };

    // A task between a connection that died and its next attempt.
    struct Waiting {
        std::shared_ptr<HttpTask> task;
        int resends = 0;
        std::shared_ptr<dispatch::Timer> timer;
    };

    struct Transfer {
        std::shared_ptr<HttpTask> task;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        HttpResponse response;
        std::FILE* uploadFile = nullptr;
        int downloadFd = -1;
        std::filesystem::path downloadPath;
        std::size_t received = 0;
        bool tooLarge = false;
        // The length the answer announced when that alone was over the bound (-1: the body as
        // written out passed it).
        std::int64_t announcedBytes = -1;
        bool writeFailed = false;
        bool notPublic = false;
        // Set once a header line of the answer arrived.
        bool answerStarted = false;
        // How many times the request was sent again after a connection died under it; each
        // time on a new connection.
        int resends = 0;
        std::int64_t lastDone = -1;
        std::int64_t lastExpected = -1;
        char errorText[CURL_ERROR_SIZE] = {0};

        ~Transfer() {
            if (uploadFile) std::fclose(uploadFile);
            if (downloadFd >= 0) ::close(downloadFd);
            if (headerList) curl_slist_free_all(headerList);
            if (easy) curl_easy_cleanup(easy);
        }
    };

    CurlEngine() {
        CurlLibrary::initialise();
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
        // Registered after the TLS library was set up, so this runs before any clean-up of its
        // that another part of the process left on: a host that exits without tearing the
        // library down never races it with a transfer.
        std::atexit([] { CurlEngine::instance().stopForGood(); });
    }

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (transfer->received + bytes > transfer->task->request_.maxBodyBytes) {
            transfer->tooLarge = true;
            return 0;
        }
        transfer->received += bytes;
        if (transfer->downloadFd >= 0) {
            std::size_t written = 0;
            while (written < bytes) {
                ssize_t n = ::write(transfer->downloadFd, data + written, bytes - written);
                if (n <= 0) {
                    transfer->writeFailed = true;
                    return 0;
                }
                written += static_cast<std::size_t>(n);
            }
        } else {
            transfer->response.body.append(data, bytes);
        }
        return bytes;
    }

    // At the end of an answer's headers: whether the body it announces is over the bound, so
    // that it is refused before any of it is read. A redirect that is followed, an answer
    // without a body and one that announces no length pass (onWrite cuts the last where it
    // passes the bound).
    static bool announcesTooMuch(Transfer& transfer) {
        const HttpRequest& request = transfer.task->request_;
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status == 204 || status == 304 || request.method == "HEAD") return false;
        if (status >= 300 && status < 400 && transfer.response.header("Location")) return false;
        const auto announced = announcedLength(transfer.response);
        if (!announced || static_cast<unsigned long long>(*announced) <= request.maxBodyBytes) return false;
        transfer.tooLarge = true;
        transfer.announcedBytes = *announced;
        return true;
    }

    static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
        auto* transfer = static_cast<Transfer*>(user);
        if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
        if (!PublicAddress::isPublic(&address->addr)) {
            transfer->notPublic = true;
            return CURL_SOCKET_BAD;
        }
        return ::socket(address->family, address->socktype, address->protocol);
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        transfer->answerStarted = true;
        const std::string_view line(data, bytes);
        HttpHeaderParser::readLine(line, transfer->response);
        if ((line == "\r\n" || line == "\n") && announcesTooMuch(*transfer)) return 0;
        return bytes;
    }

    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        return std::fread(buffer, size, count, transfer->uploadFile);
    }

    static int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded) {
        auto* transfer = static_cast<Transfer*>(user);
        HttpTask& task = *transfer->task;
        if (task.cancelled_.load()) return 1;
        if (!task.progress_) return 0;
        const bool upload = task.kind_ == HttpTask::Kind::Upload;
        const std::int64_t done = upload ? uploaded : downloaded;
        const std::int64_t expected = upload ? uploadTotal : downloadTotal;
        if (done == transfer->lastDone && expected == transfer->lastExpected) return 0;
        transfer->lastDone = done;
        transfer->lastExpected = expected;
        task.queue_.async([task = transfer->task, done, expected] {
            if (task->progress_ && !task->cancelled_.load()) task->progress_(done, expected);
        });
        return 0;
    }

    std::optional<Error> configure(Transfer& transfer) {
        HttpTask& task = *transfer.task;
        const HttpRequest& request = task.request_;
        CURL* easy = transfer.easy = curl_easy_init();
        if (!easy) return UrlError::make(UrlError::Unknown, "The transfer could not be created.");

        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        const char* protocols = request.allowPlainHttp ? "https,http" : "https";
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        {
            std::lock_guard lock(mutex_);
            if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A transfer that ends while its host name is still being looked up leaves the look-up's
        // thread to finish on its own: the transfer thread, and whoever stops it, never waits
        // for a name server that does not answer.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
        // The time-out is an idle limit, as the platform's: a long transfer that keeps moving goes on.
        const long timeoutMs = static_cast<long>(std::max(0.001, request.timeout) * 1000);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs / 1000));
        if (!request.reuseConnection) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        if (!request.reuseConnection || transfer.resends > 0) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlEngine::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlEngine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlEngine::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (request.publicAddressesOnly) {
            curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlEngine::onOpenSocket);
            curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
            // A kept connection was opened without this check.
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        }

        for (const auto& [name, value] : request.headers) {
            // Header lines cannot carry line breaks: they would start a header of the caller's choosing.
            if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
                return UrlError::make(UrlError::BadURL, "A request header holds a line break.");
            }
            transfer.headerList = curl_slist_append(transfer.headerList, (name + ": " + value).c_str());
        }
        transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

        if (task.kind_ == HttpTask::Kind::Upload) {
            transfer.uploadFile = std::fopen(task.uploadFile_.c_str(), "rb");
            if (!transfer.uploadFile) return UrlError::make(UrlError::CannotOpenFile, "The file to upload cannot be read.");
            std::error_code error;
            const auto size = std::filesystem::file_size(task.uploadFile_, error);
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlEngine::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(error ? 0 : size));
            if (request.method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
            if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }

        if (task.kind_ == HttpTask::Kind::Download) {
            std::filesystem::path dir = request.downloadDirectory;
            if (dir.empty()) {
                std::lock_guard lock(mutex_);
                dir = tmpDir_.empty() ? std::filesystem::temp_directory_path() : tmpDir_;
            }
            std::string pattern = (dir / (std::string(kDownloadPrefix) + "XXXXXX")).string();
            transfer.downloadFd = PartialFiles::create(pattern);
            if (transfer.downloadFd < 0) {
                return UrlError::make(UrlError::CannotCreateFile, "The download's file cannot be created.");
            }
            transfer.downloadPath = pattern;
        }
        return std::nullopt;
    }

    // The peer closed or reset the connection before the TLS handshake ended (a balancer while its
    // server restarts): the connection was lost, as one cut later would be. A handshake the TLS
    // library itself failed (an alert, a protocol it refuses) stays a failed secure connection, and
    // a certificate it refuses is told apart by curl already.
    static bool droppedDuringHandshake(const Transfer& transfer) {
        long socketError = 0;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &socketError) == CURLE_OK &&
            (socketError == ECONNRESET || socketError == EPIPE || socketError == ECONNABORTED))
            return true;
        // OpenSSL's "syscall" failure: the transport under TLS ended (an end of file without a
        // close_notify, or a socket error).
        const std::string_view text = transfer.errorText;
        return text.find("SSL_ERROR_SYSCALL") != std::string_view::npos ||
               text.find("unexpected eof") != std::string_view::npos ||
               text.find("Connection reset by peer") != std::string_view::npos;
    }

    static Error errorFor(CURLcode code, const Transfer& transfer) {
        return withRequestLeft(transportErrorFor(code, transfer), *transfer.task);
    }

    // The failure says whether any of the task's request left for the server.
    static Error withRequestLeft(const Error& error, const HttpTask& task) {
        auto info = error.userInfo();
        info[UrlError::RequestLeftKey] = task.requestLeft_.load();
        return Error(error.domain(), error.code(), std::move(info));
    }

    static Error transportErrorFor(CURLcode code, const Transfer& transfer) {
        if (transfer.task->cancelled_.load()) return UrlError::make(UrlError::Cancelled, "cancelled");
        if (transfer.tooLarge) {
            const std::string bound =
                " is over the bound of " + std::to_string(transfer.task->request_.maxBodyBytes) + " bytes";
            if (transfer.announcedBytes >= 0) {
                return UrlError::make(UrlError::DataLengthExceedsMaximum,
                                      "The answer of " + std::to_string(transfer.announcedBytes) + " bytes" + bound + ".");
            }
            // An encoded answer's announced length is of what was sent: the decoded one passed the bound.
            if (!isEncoded(transfer.response)) {
                return UrlError::make(UrlError::DataLengthExceedsMaximum, "The answer" + bound + ".");
            }
            const auto sent = announcedLength(transfer.response);
            return UrlError::make(UrlError::DataLengthExceedsMaximum,
                                  "The decoded answer" + bound +
                                      (sent ? " (" + std::to_string(*sent) + " bytes as sent)." : std::string(".")));
        }
        if (transfer.writeFailed) return UrlError::make(UrlError::CannotCreateFile, "The download could not be written.");
        if (transfer.notPublic) {
            return UrlError::make(UrlError::CannotConnectToHost, "The server's address is not a public one.");
        }
        long urlCode = UrlError::Unknown;
        switch (code) {
        case CURLE_OPERATION_TIMEDOUT: urlCode = UrlError::TimedOut; break;
        case CURLE_COULDNT_RESOLVE_HOST: urlCode = UrlError::CannotFindHost; break;
        case CURLE_COULDNT_CONNECT: urlCode = UrlError::CannotConnectToHost; break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: urlCode = UrlError::ServerCertificateUntrusted; break;
        case CURLE_SSL_CONNECT_ERROR:
            urlCode = droppedDuringHandshake(transfer) ? UrlError::NetworkConnectionLost : UrlError::SecureConnectionFailed;
            break;
        case CURLE_UNSUPPORTED_PROTOCOL: urlCode = UrlError::UnsupportedURL; break;
        case CURLE_URL_MALFORMAT: urlCode = UrlError::BadURL; break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: urlCode = UrlError::NetworkConnectionLost; break;
        case CURLE_TOO_MANY_REDIRECTS: urlCode = UrlError::BadServerResponse; break;
        default: break;
        }
        std::string text = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
        // A refused connection and an unreachable host are both "cannot connect": the socket's
        // error tells them apart.
        long socketError = 0;
        if (code == CURLE_COULDNT_CONNECT && curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &socketError) == CURLE_OK &&
            socketError != 0)
            return UrlError::make(urlCode, text, static_cast<int>(socketError));
        return UrlError::make(urlCode, text);
    }

    void remember(const HttpTask& task, const HttpResponse& response) {
        if (task.kind_ != HttpTask::Kind::Data || task.request_.method != "GET" || response.statusCode != 200) return;
        auto lifetime = HttpHeaderParser::cacheLifetime(response);
        if (!lifetime) return;
        std::lock_guard lock(cacheMutex_);
        const std::string& url = task.request_.url;
        if (cache_.count(url) == 0) cacheOrder_.push_back(url);
        cache_[url] = CachedAnswer{dispatch::Clock::current().now() + *lifetime, response};
        while (cache_.size() > kCacheEntries) {
            cache_.erase(cacheOrder_.front());
            cacheOrder_.pop_front();
        }
    }

    static void deliver(std::unique_ptr<Transfer> transfer, std::optional<Error> error) {
        auto task = transfer->task;
        task->state_.store(HttpTask::State::Completed);
        std::optional<HttpResponse> response;
        if (!error) response = std::move(transfer->response);
        if (task->kind_ == HttpTask::Kind::Download) {
            std::optional<std::filesystem::path> file;
            // Held, and so locked, until the receiver moved the file: a sweep of abandoned
            // downloads never takes a whole one.
            const int held = std::exchange(transfer->downloadFd, -1);
            if (!error) {
                file = transfer->downloadPath;
            } else if (!transfer->downloadPath.empty()) {
                std::error_code ignored;
                std::filesystem::remove(transfer->downloadPath, ignored);
            }
            transfer.reset();
            task->queue_.async([task, file, held, response = std::move(response), error]() mutable {
                if (task->downloadCompletion_) task->downloadCompletion_(file, std::move(response), error);
                task->downloadCompletion_ = nullptr;
                task->progress_ = nullptr;
                if (file) {
                    std::error_code ignored;
                    std::filesystem::remove(*file, ignored);  // the receiver moves what it keeps
                }
                if (held >= 0) ::close(held);
            });
            return;
        }
        transfer.reset();
        task->queue_.async([task, response = std::move(response), error]() mutable {
            if (task->completion_) task->completion_(std::move(response), error);
            task->completion_ = nullptr;
            task->progress_ = nullptr;
        });
    }

    // A server or proxy may close a kept-alive connection at any moment, and a request written into
    // it just then fails before any answer comes; a loaded server or a middlebox can also drop a
    // connection it has just accepted. Nothing of an answer came, so the request goes again on a
    // connection of its own, whatever its method: the library's requests are safe to repeat.
    static bool diedBeforeAnyAnswer(CURL* easy, CURLcode code, const Transfer& transfer) {
        if (transfer.answerStarted || transfer.received > 0) return false;
        if (transfer.tooLarge || transfer.writeFailed || transfer.task->cancelled_.load()) return false;
        switch (code) {
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return true;
        case CURLE_SSL_CONNECT_ERROR: {
            // On a new connection this is a handshake the server refuses: trying again changes nothing.
            long connects = -1;
            curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
            return connects == 0;
        }
        default: return false;
        }
    }

    // The first resend goes at once (most often the server closed a kept connection just as it
    // was used); a connection that dies again says the server is struggling, so each later one
    // waits longer on the clock.
    static double backOffBefore(int resend) {
        return resend <= 1 ? 0.0 : kFirstBackOff * static_cast<double>(1 << (resend - 2));
    }

    // Sends the request again on a new connection, after its back-off.
    void resend(std::unique_ptr<Transfer> failed) {
        auto task = failed->task;
        const int resends = failed->resends + 1;
        if (!failed->downloadPath.empty()) {
            std::error_code ignored;
            std::filesystem::remove(failed->downloadPath, ignored);
        }
        failed.reset();
        const double wait = backOffBefore(resends);
        if (wait <= 0) {
            startTransfer(Pending{std::move(task), resends});
            return;
        }
        const auto id = task->identifier_;
        {
            std::lock_guard lock(mutex_);
            // A cancel that came meanwhile found the task neither running nor waiting.
            if (!task->cancelled_.load()) {
                auto timer = dispatch::Timer::scheduled(wait, false, [this, id](dispatch::Timer&) { resendWaiting(id); },
                                                        dispatch::Queue::global());
                waiting_.emplace(id, Waiting{std::move(task), resends, std::move(timer)});
                return;
            }
        }
        deliverCancelled(std::move(task));
    }

    void resendWaiting(std::uint64_t id) {
        Pending pending;
        {
            std::lock_guard lock(mutex_);
            auto it = waiting_.find(id);
            if (it == waiting_.end()) return;
            pending.task = std::move(it->second.task);
            pending.resends = it->second.resends;
            waiting_.erase(it);
        }
        start(std::move(pending));
    }

    void finish(CURL* easy, CURLcode code) {
        auto it = active_.find(easy);
        if (it == active_.end()) return;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        active_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        // Before a resend of its own: what an earlier connection sent may have reached the server.
        long requestBytes = 0;
        if (curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK && requestBytes > 0)
            transfer->task->requestLeft_.store(true);
        if (code != CURLE_OK && transfer->resends < kResends && diedBeforeAnyAnswer(easy, code, *transfer)) {
            resend(std::move(transfer));
            return;
        }
        std::optional<Error> error;
        if (code != CURLE_OK || transfer->task->cancelled_.load()) {
            error = errorFor(code, *transfer);
        } else {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            char* effective = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
            transfer->response.statusCode = status;
            transfer->response.url = effective ? effective : transfer->task->request_.url;
            remember(*transfer->task, transfer->response);
        }
        deliver(std::move(transfer), std::move(error));
    }

    void start(Pending pending) {
        {
            std::lock_guard lock(mutex_);
            if (!ended_) {
                incoming_.push_back(std::move(pending));
                startThreadLocked();
                curl_multi_wakeup(multi_);
                return;
            }
        }
        deliverCancelled(std::move(pending.task));
    }

    // On the transfer thread: the task's transfer joins the others.
    void startTransfer(Pending pending) {
        auto transfer = std::make_unique<Transfer>();
        transfer->task = std::move(pending.task);
        transfer->resends = pending.resends;
        if (transfer->task->cancelled_.load()) {
            deliver(std::move(transfer), UrlError::make(UrlError::Cancelled, "cancelled"));
            return;
        }
        if (auto error = configure(*transfer)) {
            deliver(std::move(transfer), std::move(error));
            return;
        }
        CURL* easy = transfer->easy;
        active_.emplace(easy, std::move(transfer));
        curl_multi_add_handle(multi_, easy);
    }

    static void deliverCancelled(std::shared_ptr<HttpTask> task) {
        auto transfer = std::make_unique<Transfer>();
        transfer->task = std::move(task);
        auto cancelled = withRequestLeft(UrlError::make(UrlError::Cancelled, "cancelled"), *transfer->task);
        deliver(std::move(transfer), std::move(cancelled));
    }

    void startIncoming() {
        std::deque<Pending> incoming;
        std::unordered_set<std::uint64_t> cancels;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(incoming_);
            cancels.swap(cancels_);
        }
        for (auto& pending : incoming) startTransfer(std::move(pending));
        for (auto id : cancels) {
            for (auto& [easy, transfer] : active_) {
                if (transfer->task->identifier_ == id) {
                    finish(easy, CURLE_ABORTED_BY_CALLBACK);
                    break;
                }
            }
        }
    }

    void startThreadLocked() {
        if (thread_.joinable() || stopping_ || ended_) return;
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "orvanta-http");
            // With CURLOPT_NOSIGNAL curl leaves SIGPIPE alone, and the TLS library may write to a
            // connection the peer dropped (during its handshake too): that write must fail on this
            // thread, not end the host.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            loop();
        });
    }

    // What is still under way when the thread stops ends as cancelled.
    void cancelEverything() {
        std::deque<Pending> incoming;
        std::unordered_map<std::uint64_t, Waiting> waiting;
        bool report = true;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(incoming_);
            waiting.swap(waiting_);
            cancels_.clear();
            report = reportCancelled_;
        }
        for (auto& [id, entry] : waiting) entry.timer->invalidate();
        if (!report) {
            for (auto& [easy, transfer] : active_) curl_multi_remove_handle(multi_, easy);
            active_.clear();
            return;
        }
        for (auto& pending : incoming) deliverCancelled(std::move(pending.task));
        for (auto& [id, entry] : waiting) deliverCancelled(std::move(entry.task));
        while (!active_.empty()) {
            active_.begin()->second->task->cancelled_.store(true);
            finish(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK);
        }
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void loop() {
        for (;;) {
            if (stopping()) {
                cancelEverything();
                return;
            }
            startIncoming();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
            }
            closeIdleIfAsked();
            curl_multi_poll(multi_, nullptr, 0, pollMillis(), nullptr);
        }
    }

    // How long the thread may sleep: until curl's next timer, at most a second while transfers run;
    // with none, until a task, a cancellation or a stop wakes it (a minute at most). Every change
    // it waits for wakes it, so an idle host's transfer thread costs nothing.
    int pollMillis() {
        long next = -1;
        curl_multi_timeout(multi_, &next);
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            idle = active_.empty() && incoming_.empty();
        }
        const long limit = idle ? 60000L : 1000L;
        return static_cast<int>(next >= 0 ? std::min(next, limit) : limit);
    }

    void closeIdleIfAsked() {
        std::uint64_t wanted;
        {
            std::lock_guard lock(mutex_);
            wanted = closeRequests_;
            if (wanted == closedGeneration_ || !active_.empty()) return;
        }
        // The connection cache belongs to the multi handle: a new one starts with none.
        CURLM* fresh = curl_multi_init();
        curl_multi_setopt(fresh, CURLMOPT_MAXCONNECTS, 32L);
        {
            std::lock_guard lock(mutex_);
            std::swap(multi_, fresh);
            closedGeneration_ = wanted;
        }
        curl_multi_cleanup(fresh);
        closed_.notify_all();
    }

    static constexpr std::size_t kCacheEntries = 128;
    // How many times a request that died before any answer is sent again, and the wait before
    // the second of those resends (doubled for each one after).
    static constexpr int kResends = 3;
    static constexpr double kFirstBackOff = 0.25;

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::thread thread_;
    bool stopping_ = false;
    // Set by the stop at exit: no thread or transfer starts after it.
    std::atomic<bool> ended_{false};
    bool reportCancelled_ = true;
    std::condition_variable closed_;
    std::uint64_t closeRequests_ = 0;
    std::uint64_t closedGeneration_ = 0;
    std::deque<Pending> incoming_;
    std::unordered_map<std::uint64_t, Waiting> waiting_;
    std::unordered_set<std::uint64_t> cancels_;
    std::filesystem::path caFile_;
    std::filesystem::path tmpDir_;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;  // transfer thread only
    std::mutex cacheMutex_;
    std::unordered_map<std::string, CachedAnswer> cache_;
    std::list<std::string> cacheOrder_;
};

HttpClient& HttpClient::shared() {
    static HttpClient& client = *new HttpClient();  // Never destroyed: objects that go at exit may still use it.
    return client;
}

void HttpClient::start(const std::shared_ptr<HttpTask>& task) {
    if (task->kind_ == HttpTask::Kind::Data && task->request_.method == "GET" &&
        task->request_.cachePolicy == CachePolicy::UseProtocolCachePolicy) {
        if (auto answer = CurlEngine::instance().cached(task->request_.url)) {
            task->state_.store(HttpTask::State::Completed);
            task->queue_.async([task, answer = std::move(*answer)]() mutable {
                if (task->completion_) task->completion_(std::move(answer), std::nullopt);
                task->completion_ = nullptr;
            });
            return;
        }
    }
    CurlEngine::instance().add(task);
}

void HttpClient::cancel(const std::shared_ptr<HttpTask>& task, bool started) {
    if (!started) {
        // Never started: it still ends through the engine, so the completion runs once, later.
        CurlEngine::instance().add(task);
        return;
    }
    CurlEngine::instance().cancel(task->identifier_);
}

std::shared_ptr<HttpTask> HttpClient::dataTask(HttpRequest request, HttpTask::Completion completion,
                                               dispatch::Queue queue) {
    std::shared_ptr<HttpTask> task(new HttpTask(HttpTask::Kind::Data, std::move(request), std::move(queue)));
    task->completion_ = std::move(completion);
    return task;
}

std::shared_ptr<HttpTask> HttpClient::uploadTask(HttpRequest request, std::filesystem::path file,
                                                 HttpTask::Completion completion, dispatch::Queue queue) {
    if (request.method == "GET") request.method = "PUT";
    std::shared_ptr<HttpTask> task(new HttpTask(HttpTask::Kind::Upload, std::move(request), std::move(queue)));
    task->uploadFile_ = std::move(file);
    task->completion_ = std::move(completion);
    return task;
}

std::shared_ptr<HttpTask> HttpClient::downloadTask(HttpRequest request, HttpTask::DownloadCompletion completion,
                                                   dispatch::Queue queue) {
    std::shared_ptr<HttpTask> task(new HttpTask(HttpTask::Kind::Download, std::move(request), std::move(queue)));
    task->downloadCompletion_ = std::move(completion);
    return task;
}

void HttpClient::setCaFile(std::filesystem::path caFile) { CurlEngine::instance().setCaFile(std::move(caFile)); }

std::filesystem::path HttpClient::caFile() const { return CurlEngine::instance().caFile(); }

void HttpClient::setTemporaryDirectory(std::filesystem::path directory) {
    CurlEngine::instance().setTemporaryDirectory(std::move(directory));
}

std::size_t HttpClient::removeAbandonedDownloads(const std::filesystem::path& directory) {
    return PartialFiles::removeAbandoned(directory, [](std::string_view name) {
        return name.size() == kDownloadPrefix.size() + 6 && name.substr(0, kDownloadPrefix.size()) == kDownloadPrefix;
    });
}

void HttpClient::clearCache() { CurlEngine::instance().clearCache(); }

void HttpClient::closeIdleConnections() { CurlEngine::instance().closeIdleConnections(); }

void HttpClient::shutdown() { CurlEngine::instance().stop(); }

bool HttpClient::stoppedForGood() const { return CurlEngine::instance().ended(); }

}  // namespace platform::net
