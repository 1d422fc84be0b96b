// A 2 MB photo uploaded to the local back end's object store and downloaded again through the
// library's object-store operations (domain-service host, signed address, transfer manager,
// file states and saves), against the same PUT and GET done with bare libcurl on one kept
// connection, measured in the same run.
#include "files/QVFileManager.h"
#include "foundation/constants/QVAccountEnviroment.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "support/LocalBackend.h"
#include "support/StoreTest.h"

#include "bench/BenchReport.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

// The same 2,097,152 bytes serve as the size written to disk, the size declared on both file
// entities, the length announced to libcurl and the size each download must have. Changing it here
// changes all four together.
constexpr std::size_t kPhotoBytes = std::size_t{2} << 20;
constexpr const char* kBrand = "brand-bench";
// Both directions and both benchmarks use this one path, so each GET fetches what the PUT before
// it in the same iteration stored.
constexpr const char* kObjectPath = "/storage/bench/photo.jpg";

// The flag comes by reference because the predicate must read it afresh on each look: a completion
// callback sets it while the main loop turns. The wait is limited to 30 seconds, and callers treat
// a false result as a failed transfer.
bool waitFor(const bool& done) { return platform::dispatch::RunLoop::main().runUntil([&] { return done; }, 30.0); }

struct Loopback {
    orvanta::testing::LocalBackend backend{[] {
        orvanta::testing::LocalBackend::Options options;
        options.withXmpp = false;
        return options;
    }()};
    orvanta::testing::TemporaryDirectory directory;
    orvanta::testing::TestStore store;
    std::shared_ptr<orvanta::QVFileEntity> upload;
    std::shared_ptr<orvanta::QVFileEntity> download;
    std::string query;  // "?temp_url_sig=...&temp_url_expires=..." for both directions
    std::string putSig, putExpiry, getSig, getExpiry;
    std::filesystem::path photo;
    // Stays false on every early return from the constructor, so a benchmark has only this flag to
    // check before it touches the entities or signatures.
    bool ready = false;

    // The order matters: the CA file and the domain are asked of a back end that has already
    // started, and the store must be running before a conversation can be made in it.
    Loopback() {
        if (!backend.start()) {
            std::fprintf(stderr, "local back end: %s\n", backend.lastError().c_str());
            return;
        }
        platform::net::HttpClient::shared().setCaFile(backend.caFile());
        orvanta::CoreSettings::shared().ndrsDomain = backend.ndrsDomain();
        orvanta::CoreSettings::shared().accountEnvironment = orvanta::QVAccountEnviroment::production;
        if (!store.start(directory.path() / "container")) return;

        const auto conversation = store.makeConversation(kBrand);
        upload = makeFile(conversation, "upload");
        download = makeFile(conversation, "download");
        photo = orvanta::QVFileManager::filesDirectoryPath() / *upload->relativeFilePath();
        std::filesystem::create_directories(photo.parent_path());
        std::string bytes(kPhotoBytes, '\0');
        // The fixed seed gives the same photo in every run, and pseudo-random bytes leave nothing
        // for compression to gain. Each draw is cut down to its low 8 bits.
        std::mt19937 random(7);
        for (auto& byte : bytes) byte = static_cast<char>(random());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before any transfer opens it.
        std::ofstream(photo, std::ios::binary) << bytes;

        // Each signature is requested for one HTTP method, so the upload and the download need one
        // each.
        signFor("PUT", putSig, putExpiry);
        signFor("GET", getSig, getExpiry);
        ready = !putSig.empty() && !getSig.empty();
    }

    std::shared_ptr<orvanta::QVFileEntity> makeFile(const std::shared_ptr<orvanta::QVConversationEntity>& conversation,
                                                    const std::string& name) {
        auto message = store.makeMessage(conversation, orvanta::QVMessageEntity::MessageStatus::pending);
        auto file = orvanta::QVFileEntity::createNewFile();
        file->setFileExtension(std::string("JPG"));
        file->setFileSize(static_cast<double>(kPhotoBytes));
        // For "upload" this gives "brand-bench/Photos/upload.JPG". The differing names keep a
        // download from overwriting the source photo, while the shared folder means that creating
        // the photo's parent directory serves both.
        file->setRelativeFilePath(std::string(kBrand) + "/Photos/" + name + ".JPG");
        message->setFile(file);
        return file;
    }

    void signFor(const char* method, std::string& sig, std::string& expiry) {
        const auto answer = backend.control(
            "POST", "/control/objectStore/sign",
            nlohmann::json{{"method", method}, {"relativePath", kObjectPath}, {"expiresIn", 3600}}.dump());
        // Leaves both strings empty when the answer is no JSON object; the constructor then finds
        // an empty signature and keeps ready false.
        if (!answer.is_object()) return;
        sig = answer["body"]["queryParams"]["temp_url_sig"].get<std::string>();
        expiry = answer["body"]["queryParams"]["temp_url_expires"].get<std::string>();
    }

    std::string url(const std::string& sig, const std::string& expiry) const {
        return backend.url(std::string(kObjectPath) + "?temp_url_sig=" + sig + "&temp_url_expires=" + expiry);
    }

    std::filesystem::path downloaded() const {
        return orvanta::QVFileManager::filesDirectoryPath() / *download->relativeFilePath();
    }

    // Built on the first call and kept until the process exits. Google Benchmark may call a
    // benchmark function several times while it settles on an iteration count, and the set-up is
    // not repeated for those calls or for the second benchmark.
    static Loopback& shared() {
        static Loopback loopback;
        return loopback;
    }
};

void BM_PhotoUploadAndDownloadThroughTheLibrary(benchmark::State& state) {
    auto& loopback = Loopback::shared();
    if (!loopback.ready) {
        state.SkipWithError("the local back end did not start");
        return;
    }
    auto& files = orvanta::QVFileManager::instance();
    for (auto _ : state) {
        // Without this, a file left by the previous iteration would have the right size and could
        // hide a download that wrote nothing. Removing a file that does not exist is no error, so
        // the first iteration passes too.
        std::filesystem::remove(loopback.downloaded());
        bool done = false, ok = false;
        // Success sets both flags, failure only done, so a failed transfer ends the wait at once
        // instead of using up the 30 seconds.
        files.uploadFile(
            loopback.upload, kObjectPath, loopback.putSig, loopback.putExpiry,
            [&](const auto&) { ok = done = true; }, [&](const auto&) { done = true; });
        if (!waitFor(done) || !ok) {
            state.SkipWithError("the upload failed");
            return;
        }
        done = ok = false;
        files.downloadFile(
            loopback.download, kObjectPath, loopback.getSig, loopback.getExpiry,
            [&](const auto&) { ok = done = true; }, [&](const auto&) { done = true; });
        // The order of the tests matters: ok means something only once the wait is over, and
        // file_size throws if the file is missing, so it is asked last.
        if (!waitFor(done) || !ok || std::filesystem::file_size(loopback.downloaded()) != kPhotoBytes) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    // Each iteration moves the photo twice, up and down, which makes 4,194,304 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kPhotoBytes));
}
BENCHMARK(BM_PhotoUploadAndDownloadThroughTheLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Claims the whole block as consumed, since libcurl aborts a transfer whose callback returns less.
// Without a callback the PUT's answer would be printed to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// fwrite counts items, so the product is the number of bytes stored. A short write returns less
// than libcurl handed over, which makes the transfer fail.
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

void BM_ReferenceBareLibcurlPutAndGet(benchmark::State& state) {
    auto& loopback = Loopback::shared();
    if (!loopback.ready) {
        state.SkipWithError("the local back end did not start");
        return;
    }
    const std::string caFile = loopback.backend.caFile().string();
    const std::string putURL = loopback.url(loopback.putSig, loopback.putExpiry);
    const std::string getURL = loopback.url(loopback.getSig, loopback.getExpiry);
    const auto target = loopback.downloaded().string() + ".reference";
    // One handle for both requests: the connection is kept, as the library keeps its own.
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        std::FILE* in = std::fopen(loopback.photo.c_str(), "rb");
        // A reset clears the options but keeps the handle's live connections, so the handshake is
        // not repeated. It also stops the upload options from leaking into the GET, and the other
        // way round.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, putURL.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        // No read callback is set, so libcurl falls back on fread and takes READDATA as the FILE
        // pointer.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READDATA, in);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kPhotoBytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        CURLcode put = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        std::fclose(in);
        // libcurl reports CURLE_OK for an HTTP error answer too, so the status has to be checked
        // separately.
        if (put != CURLE_OK || status >= 300) {
            // Leaves by break, not return, so that the handle and the target file are still
            // cleaned up below.
            state.SkipWithError("the reference PUT failed");
            break;
        }
        std::FILE* out = std::fopen(target.c_str(), "wb");
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, getURL.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
        CURLcode get = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Closing flushes the buffered tail; file_size below would otherwise miss it.
        std::fclose(out);
        if (get != CURLE_OK || status != 200 || std::filesystem::file_size(target) != kPhotoBytes) {
            state.SkipWithError("the reference GET failed");
            break;
        }
    }
    curl_easy_cleanup(curl);
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kPhotoBytes));
}
BENCHMARK(BM_ReferenceBareLibcurlPutAndGet)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    orvanta::bench::Goals goals(report);
    std::printf("\n");
    // The limit allows the library twice the bare time: if libcurl needs 20 ms, up to 40 ms
    // passes.
    goals.ratioAtMost("2 MB photo upload + download through the library",
                      report.realTime("BM_PhotoUploadAndDownloadThroughTheLibrary"), "bare libcurl PUT + GET",
                      report.realTime("BM_ReferenceBareLibcurlPutAndGet"), "ms", 2.0);
    return goals.exitCode();
}
