/*
 * Fetches one page or image over http(s) with libcurl and follows redirects itself, so that every
 * hop passes the same checks under one shared deadline. Each hop has its own curl handle, its own
 * Transfer and, for an image, its own part file. Curl's callbacks work on that Transfer: they vet
 * the address before a socket opens, collect the answer, and poll for cancellation. Once the
 * transfer ends, fetch reads the flags they left to tell a deliberate stop from a failure, then
 * follows the redirect, reports, or keeps the result.
 */
#include "linkpreview/PageFetcher.h"

#include "linkpreview/PreviewURL.h"
#include "platform/net/HttpClient.h"
#include "platform/net/OutsideTransfer.h"
#include "platform/net/PartialFiles.h"
#include "platform/net/PublicAddress.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvanta {

namespace {

// What fetch and curl's callbacks share during one hop. The callbacks run on the fetching thread
// inside curl_easy_perform, so no lock is needed. The pointers are borrowed and must stay valid
// until that call returns.
struct Transfer {
    PageFetcher::Purpose purpose;
    std::size_t cap = 0;
    bool allowNonPublic = false;
    const std::function<bool()>* isCancelled = nullptr;
    platform::net::OutsideTransfer* outside = nullptr;
    std::string body;         // a page
    std::FILE* file = nullptr;  // where an image goes
    std::size_t received = 0;
    bool complete = false;    // stopped on purpose with what the page needs
    bool overflowed = false;  // an image past its cap
    bool writeFailed = false;
    // Set when a socket was denied because its address is not public; curl itself would report
    // only a failed connection.
    bool refused = false;
};

// The file an image is written into beside its destination, removed unless it takes the
// destination's place; locked while it is written, so that only one a process left half-written
// is ever swept away.
class PartFile {
public:
    // An empty path_ means there is no file to remove. If only fdopen fails, the descriptor is
    // closed by hand and path_ stays set, so the destructor still deletes the file. Either way
    // file() is null, which the caller must check before use.
    explicit PartFile(const std::filesystem::path& destination) : destination_(destination) {
        path_ = destination.string() + ".XXXXXX";
        const int fd = platform::net::PartialFiles::create(path_);
        if (fd < 0) {
            path_.clear();
            return;
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) ::close(fd);
    }
    ~PartFile() {
        if (file_) std::fclose(file_);
        if (!path_.empty()) std::remove(path_.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    std::FILE* file() const { return file_; }
    // Puts the whole file in the destination's place, still locked as it moves; false when it
    // cannot.
    bool keep() {
        // Flushing first brings out a failed write while the destination is still untouched. Needs
        // an open file; after an early false the destructor closes and removes the part file.
        if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return false;
        if (std::rename(path_.c_str(), destination_.c_str()) != 0) return false;
        // The file now lives under the destination's name, so the destructor must not remove the
        // old path. The stream is gone after fclose even if that fails, hence the null; a failed
        // close takes the moved file away again.
        path_.clear();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) std::remove(destination_.c_str());
        return closed;
    }

private:
    std::filesystem::path destination_;
    std::string path_;
    std::FILE* file_ = nullptr;
};

// Ignores case. On a match, end is the position just past the tag; otherwise it is left unchanged.
bool endsHead(const std::string& body, std::size_t from, std::size_t& end) {
    static constexpr std::string_view closing = "</head>";
    for (std::size_t i = from; i + closing.size() <= body.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < closing.size() && same; ++k) {
            const char c = body[i + k];
            same = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == closing[k];
        }
        if (same) {
            end = i + closing.size();
            return true;
        }
    }
    return false;
}

// A page cut at the cap may end inside a UTF-8 sequence; the characters before it still count.
void dropPartialCharacter(std::string& body) {
    std::size_t start = body.size();
    // A UTF-8 sequence has at most four bytes, so its lead byte is found within four steps or the
    // text is left as it is.
    for (int back = 0; back < 4 && start > 0; ++back) {
        const auto byte = static_cast<unsigned char>(body[start - 1]);
        if ((byte & 0xC0) != 0x80) {
            // A lead byte: keep it only when its whole sequence is there.
            const std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
            // A body ending in E2 82 steps back over 82 to E2, which announces three bytes; only
            // two are there, so both are dropped. With E2 82 AC nothing is cut.
            if (body.size() - (start - 1) < length) body.resize(start - 1);
            return;
        }
        --start;
    }
}

// Returning fewer bytes than were handed over makes curl stop with CURLE_WRITE_ERROR. This is used
// for failures and for a page that has all it needs alike, so a flag is set before each such
// return.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::size_t before = transfer.body.size();
    if (transfer.purpose == PageFetcher::Purpose::image) {
        // Catches an image that announced no length. With a cap of 1000 and 900 received, a block
        // of 200 is refused whole and none of it is written.
        if (transfer.received + bytes > transfer.cap) {
            transfer.overflowed = true;
            return 0;
        }
        transfer.received += bytes;
        if (std::fwrite(data, 1, bytes, transfer.file) != bytes) {
            transfer.writeFailed = true;
            return 0;
        }
        return bytes;
    }
    // The body never exceeds the cap, so the subtraction cannot wrap around.
    transfer.body.append(data, std::min(bytes, transfer.cap - before));
    std::size_t end = 0;
    // The closing tag has 7 bytes, of which up to 6 may have come with earlier blocks. With 100
    // bytes already held, the search starts at 94 and does not rescan the rest. It comes before
    // the cap check because the block that fills the cap may also complete the tag.
    if (endsHead(transfer.body, before >= 6 ? before - 6 : 0, end)) {
        transfer.body.resize(end);
        transfer.complete = true;
        return 0;
    }
    if (transfer.body.size() >= transfer.cap) {
        dropPartialCharacter(transfer.body);
        transfer.complete = true;
        return 0;
    }
    return bytes;
}

// A non-zero result makes curl abort the transfer. Curl calls this while it waits as well as when
// data moves, so a silent server does not hold up a cancellation. An empty isCancelled function is
// allowed.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (platform::net::HttpClient::shared().stoppedForGood()) return 1;
    return transfer.isCancelled && *transfer.isCancelled && (*transfer.isCancelled)() ? 1 : 0;
}

// Curl calls this with the resolved address it is about to connect to, so the check holds for
// whatever the host name led to, on each hop. A bad socket makes that connection attempt fail.
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    if (!transfer.allowNonPublic && !platform::net::PublicAddress::isPublic(&address->addr)) {
        transfer.refused = true;
        return CURL_SOCKET_BAD;
    }
    return transfer.outside->openSocket(address->family, address->socktype, address->protocol);
}

// Its user pointer is the OutsideTransfer, not the Transfer as in the other callbacks: curl may
// close a socket during handle cleanup, when the hop's Transfer has already been destroyed.
int onCloseSocket(void* user, curl_socket_t fd) {
    static_cast<platform::net::OutsideTransfer*>(user)->closeSocket(fd);
    return 0;
}

struct EasyHandle {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

// On success a page's text is in body, while an image is at imageFile and body stays empty. On
// failure the reason is in failure, and finalURL is the address of the hop that was last tried.
PageFetcher::Result PageFetcher::fetch(const std::string& url, Purpose purpose, const LinkPreviewFetchRules& rules,
                                       const std::function<bool()>& isCancelled,
                                       const std::filesystem::path& imageFile) {
    using Clock = std::chrono::steady_clock;
    // The timeouts are in seconds, so 1.5 becomes 1500 milliseconds. The steady clock keeps the
    // deadline unaffected by changes to the system time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(rules.totalTimeout * 1000));
    const std::string caFile = platform::net::HttpClient::shared().caFile().string();

    Result result;
    std::string current = url;
    // The first request is not a redirect, so a limit of 3 allows 4 requests; a redirect in the
    // fourth answer ends the loop as too many.
    for (long hop = 0; hop <= rules.maxRedirects; ++hop) {
        result.finalURL = current;
        // Tested on every hop, because a redirect may name another scheme.
        if (!PreviewURL::isHttp(current)) {
            result.failure = "not an http(s) address";
            return result;
        }
        // Held until the handle below is cleaned up (and made before it: it sets curl up): the
        // stop at exit shuts this transfer's connection, and none opens after it.
        platform::net::OutsideTransfer outside;
        if (!outside.admitted()) {
            result.failure = "the process is exiting";
            return result;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Each hop gets only what the earlier ones left: of 10 seconds, a first hop of 4 leaves
        // 6000 milliseconds. Zero must not reach curl, which takes a timeout of 0 as no limit.
        if (left <= 0) {
            result.failure = "timed out";
            return result;
        }
        std::unique_ptr<CURL, EasyHandle> easy(curl_easy_init());
        if (!easy) {
            result.failure = "no transfer handle";
            return result;
        }
        Transfer transfer;
        // Each answer, a redirect's too, starts a file of its own.
        std::optional<PartFile> part;
        if (purpose == Purpose::image) {
            part.emplace(imageFile);
            if (!part->file()) {
                result.failure = "cannot write the image";
                return result;
            }
            transfer.file = part->file();
        }
        transfer.purpose = purpose;
        transfer.cap = purpose == Purpose::page ? rules.maxPageBytes : rules.maxImageBytes;
        transfer.allowNonPublic = rules.allowNonPublicAddressesForTesting;
        transfer.isCancelled = &isCancelled;
        transfer.outside = &outside;
        // Starts out empty, so a first character after the transfer shows that curl wrote a
        // message of its own.
        char errorText[CURL_ERROR_SIZE] = {};

        CURL* handle = easy.get();
        curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // Curl must not follow redirects itself, or the later hops would skip the loop's scheme
        // check, admission and fresh part file.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // An empty string turns off proxies, including those set in the environment. Through a
        // proxy, onOpenSocket would see the proxy's address instead of the host's.
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        // Keeps curl from using signals for timeouts, which is not workable in a process with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Stopped or cancelled while its host name is looked up, the fetch ends at once and leaves
        // the look-up's thread to finish on its own.
        curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                         std::min<long>(left, static_cast<long>(rules.connectTimeout * 1000)));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        // Offers every encoding curl can decode. The write callback gets decoded bytes, so its
        // caps count the size after decompression.
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "OrvantaMessaging link preview");
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &onCloseSocket);
        curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &outside);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onWrite);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        // Without this curl never calls onProgress, and a running transfer could not be cancelled.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        // An image announced past its cap is refused on its headers, before any of its body is
        // read; a page is read up to its cap whatever it announces.
        if (purpose == Purpose::image) {
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.cap));
        }

        const CURLcode code = curl_easy_perform(handle);
        // Comes before the result code: once a non-public address was met the fetch is refused,
        // even if curl went on to another address of the same host.
        if (transfer.refused) {
            result.refusedAddress = true;
            result.failure = "the address is not public";
            return result;
        }
        // A write error counts as success only when onWrite stopped on purpose, which it does for
        // pages alone.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.complete)) {
            // The causes recorded here come first, because curl's own text would describe them
            // merely as a failed write.
            result.failure = transfer.overflowed || code == CURLE_FILESIZE_EXCEEDED ? "larger than the cap"
                             : transfer.writeFailed                                     ? "cannot write the image"
                             : errorText[0]                                             ? std::string(errorText)
                                                 : std::string(curl_easy_strerror(code));
            return result;
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
            if (!location) {
                result.failure = "redirect without a location";
                return result;
            }
            // Curl has already made the address absolute. It belongs to the handle, so it is
            // copied before the next hop destroys that handle.
            current = location;
            continue;
        }
        if (status < 200 || status >= 300) {
            result.failure = "status " + std::to_string(status);
            return result;
        }
        // Reached only with a 2xx status, so an error page or a redirect's body never replaces an
        // image already at the destination.
        if (part && !part->keep()) {
            result.failure = "cannot write the image";
            return result;
        }
        result.body = std::move(transfer.body);
        return result;
    }
    result.failure = "too many redirects";
    return result;
}

}  // namespace orvanta
