// Decrypting a 200-byte stored value, against a bare AEAD decryption of the same blob with the
// key already in hand; and a cold read (nothing cached, as after a restart) of values that many
// runs wrote, each under a salt of its own, against the same read of first-version blobs; and
// the first decryption in a fresh process (libsodium's start included) beside the first bare
// AEAD decryption in another fresh process. That floor is libsodium's own: no limit.
#include "persistence/security/EncryptionManager.h"
#include "platform/security/Crypto.h"
#include "platform/security/Keychain.h"
#include "tests/support/FirstVersionBlob.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "bench/BenchClock.h"
#include "bench/BenchReport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures decryption through Crypto, through the manager above it and through libsodium called by
// hand, all on the same fixed plaintext. In-process benchmarks share one lazily built blob, and
// the bare path rebuilds its key from that blob's salt, so both sides open identical bytes.
// First-use cost can't be repeated within one process, so the program starts itself again with a
// special flag; the child times a single decryption, and the parent reads the seconds from a
// temporary file. main() must therefore recognise the child's arguments before it starts any
// benchmark.
extern char** environ;

namespace {

using platform::security::Crypto;

// The child process gets only the blob on its command line; it can open it because it is the same
// program with this same constant.
const std::string kPassword = "0F6A1E53-8C2B-4D7E-9A41-5B3C2D1E0F99";

// Built once and returned by reference, so building it costs nothing inside a timed loop. The
// letters wrap after 26: index 199 gives 199 % 26 = 17, an 'r'.
const Crypto::Bytes& plaintext() {
    static const Crypto::Bytes bytes = [] {
        Crypto::Bytes out(200);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>('a' + i % 26);
        return out;
    }();
    return bytes;
}

// Deterministic, so a run number always gives the same salt. Bytes wrap at 256: run 0 starts at 0,
// run 1 at 31, run 11 at 341 - 256 = 85. The first bytes of the kRuns salts all differ, so no two
// blobs share a salt.
Crypto::Salt saltOfRun(int run) {
    Crypto::Salt salt{};
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(run * 31 + i);
    return salt;
}

const Crypto::Bytes& blob() {
    static const Crypto::Bytes bytes = Crypto::encrypt(plaintext(), kPassword, saltOfRun(0)).value;
    return bytes;
}

Crypto::Bytes firstVersionBlob(const Crypto::Salt& salt) {
    return orvanta::testing::firstVersionBlob(plaintext(), kPassword, salt);
}

constexpr int kRuns = 12;

// The blobs are sealed by the caller, outside the timing. Clearing the key cache belongs to the
// timed loop and must happen in each iteration: otherwise only the first pass would be cold, and
// any key cached while sealing could serve even that one.
void coldReads(benchmark::State& state, const std::vector<Crypto::Bytes>& blobs) {
    for (auto _ : state) {
        Crypto::clearKeyCache();
        for (const auto& sealed : blobs) {
            auto opened = Crypto::decrypt(sealed, kPassword);
            if (!opened.ok()) state.SkipWithError("decryption failed");
            benchmark::DoNotOptimize(opened.value.data());
        }
    }
    // Each iteration reads one value of each run.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blobs.size()));
}

void BM_ColdReadAfterManyRunsSalts(benchmark::State& state) {
    std::vector<Crypto::Bytes> blobs;
    for (int run = 0; run < kRuns; ++run) blobs.push_back(Crypto::encrypt(plaintext(), kPassword, saltOfRun(run)).value);
    coldReads(state, blobs);
}
BENCHMARK(BM_ColdReadAfterManyRunsSalts)->Unit(benchmark::kMicrosecond);

void BM_ReferenceFirstVersionColdReadAfterManyRunsSalts(benchmark::State& state) {
    std::vector<Crypto::Bytes> blobs;
    for (int run = 0; run < kRuns; ++run) blobs.push_back(firstVersionBlob(saltOfRun(run)));
    coldReads(state, blobs);
}
BENCHMARK(BM_ReferenceFirstVersionColdReadAfterManyRunsSalts)->Unit(benchmark::kMillisecond)->Iterations(3);

// The decryption before the loop also checks that the blob opens, since the results inside the
// loop aren't checked.
void BM_CryptoDecrypt200(benchmark::State& state) {
    const auto& sealed = blob();
    if (!Crypto::decrypt(sealed, kPassword).ok()) state.SkipWithError("decryption failed");  // first use: derives
    for (auto _ : state) {
        auto opened = Crypto::decrypt(sealed, kPassword);
        benchmark::DoNotOptimize(opened.value.data());
    }
}
BENCHMARK(BM_CryptoDecrypt200);

void BM_EncryptionManagerDecrypt200(benchmark::State& state) {
    // The library's path: the store password held by the manager, loaded from a keychain.
    const auto folder = std::filesystem::temp_directory_path() / ("orvanta-bench-keychain-" + std::to_string(::getpid()));
    // Must come before the manager is first used here, so that the store password is kept in this
    // folder. The process id in its name keeps simultaneous runs apart.
    platform::security::Keychain::shared().setDirectory(folder);
    auto& manager = orvanta::EncryptionManager::instance();
    auto sealed = manager.encryptData(plaintext());
    if (!sealed) {
        state.SkipWithError("no store password");
    } else {
        for (auto _ : state) {
            auto opened = manager.decryptData(*sealed);
            benchmark::DoNotOptimize(opened);
        }
    }
    // The order matters: the manager is cleared while the keychain still points at the temporary
    // folder, then the keychain is pointed away, and only then is the folder deleted. The error
    // code keeps a failed deletion from throwing.
    manager.clearManager();
    platform::security::Keychain::shared().setDirectory({});
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_EncryptionManagerDecrypt200);

// The key of a blob, derived the way current blobs derive it.
bool bareKey(const Crypto::Bytes& sealed, std::array<unsigned char, Crypto::KeyBytes>& key) {
    // BLAKE2b's personalisation is exactly 16 bytes, which these characters fill with no
    // terminator. Changing one of them yields a different key, and the blob no longer opens.
    const unsigned char personal[crypto_generichash_blake2b_PERSONALBYTES] = {'o', 'r', 'v', 'a', 'n', 't', 'a', '.',
                                                                            's', 't', 'o', 'r', 'e', '.', 'v', '2'};
    // The password is hashed as the message, with no BLAKE2b key. The salt is read straight from
    // the blob after its first byte, so sealed must be long enough to hold it.
    return crypto_generichash_blake2b_salt_personal(key.data(), key.size(),
                                                    reinterpret_cast<const unsigned char*>(kPassword.data()),
                                                    kPassword.size(), nullptr, 0, sealed.data() + 1, personal) == 0;
}

// The first decryption of a fresh process: "ours" through Crypto, "bare" libsodium's start, the
// key and the AEAD by hand. Prints its wall seconds; the blob comes in hexadecimal.
int firstDecryptChild(const std::string& mode, const std::string& hex) {
    Crypto::Bytes sealed(hex.size() / 2);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        // Two digits make one byte: "1f" becomes 31. An odd last digit would be dropped by the
        // halved size above.
        sealed[i] = static_cast<std::uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    }
    // Started after the hexadecimal is decoded, so only the decryption path is timed.
    const auto start = orvanta::bench::Clock::now();
    bool opened = false;
    if (mode == "ours") {
        opened = Crypto::decrypt(sealed, kPassword).ok();
    } else {
        std::array<unsigned char, Crypto::KeyBytes> key{};
        std::vector<unsigned char> out(sealed.size());
        // The && chain fixes the order: libsodium starts, then the key is derived, then the blob
        // is opened. sodium_init() returns 1 when already started, hence >= 0.
        opened = sodium_init() >= 0 && bareKey(sealed, key) &&
                 crypto_aead_xchacha20poly1305_ietf_decrypt(
                     out.data(), nullptr, nullptr, sealed.data() + Crypto::HeaderBytes,
                     sealed.size() - Crypto::HeaderBytes, sealed.data(), 1 + Crypto::SaltBytes,
                     sealed.data() + 1 + Crypto::SaltBytes, key.data()) == 0;
    }
    const double elapsed = orvanta::bench::seconds(start);
    // The exit code carries the failure to the parent, which then ignores the output file.
    if (!opened) return 1;
    std::printf("%.9f\n", elapsed);
    return 0;
}

// Runs this program as a fresh child in mode; its seconds, or a negative number.
double runFirstDecryptChild(const char* mode) {
    std::string hex;
    for (const auto byte : blob()) {
        char two[3];
        // The zero padding matters: byte 10 must become "0a", because the child reads fixed pairs
        // of digits.
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    const auto output = std::filesystem::temp_directory_path() /
                        ("orvanta-bench-first-decrypt-" + std::to_string(::getpid()) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output, so its printf lands in the file. Truncation
    // lets successive children reuse the one name, as each is waited for before the next starts.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string flag = "--first-decrypt-child";
    std::string modeText = mode;
    // These pointers refer to the local strings above, which must live until the spawn. With the
    // program name they make the four arguments main() tests for.
    char* arguments[] = {self.data(), flag.data(), modeText.data(), hex.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    double result = -1;
    int status = 0;
    // Only a child that was started, ended normally and returned 0 has its file read; otherwise
    // result stays -1.
    if (spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (FILE* file = std::fopen(output.c_str(), "r")) {
            if (std::fscanf(file, "%lf", &result) != 1) result = -1;
            std::fclose(file);
        }
    }
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return result;
}

// Each iteration runs one child of each kind, so both sums cover the same number of runs. Only the
// child's own measurement is reported, which leaves out the cost of starting the process.
void BM_FirstDecryptInFreshProcess(benchmark::State& state) {
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        const double o = runFirstDecryptChild("ours");
        const double r = runFirstDecryptChild("bare");
        if (o < 0 || r < 0) {
            state.SkipWithError("a child failed");
            return;
        }
        ours += o;
        reference += r;
        state.SetIterationTime(o);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["bare_first_decrypt_us"] = reference / n * 1e6;
    state.counters["ratio"] = ours / reference;
}
BENCHMARK(BM_FirstDecryptInFreshProcess)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_ReferenceBareAeadDecrypt200(benchmark::State& state) {
    const auto& sealed = blob();
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium unavailable");
        return;
    }
    std::array<unsigned char, Crypto::KeyBytes> key{};
    if (!bareKey(sealed, key)) {
        state.SkipWithError("key derivation failed");
        return;
    }
    const unsigned char* nonce = sealed.data() + 1 + Crypto::SaltBytes;
    // The authenticated but unencrypted part is the first byte and the salt; the nonce follows it.
    // These offsets must match how Crypto lays out a blob, or the tag check fails.
    const std::size_t associated = 1 + Crypto::SaltBytes;
    std::vector<unsigned char> out(sealed.size());
    for (auto _ : state) {
        unsigned long long written = 0;
        const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
            out.data(), &written, nullptr, sealed.data() + Crypto::HeaderBytes, sealed.size() - Crypto::HeaderBytes,
            sealed.data(), associated, nonce, key.data());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
    // The loop never checks rc, and a rejected blob would still produce a plausible time. This
    // untimed repeat turns that case into an error.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), nullptr, nullptr, sealed.data() + Crypto::HeaderBytes,
                                                   sealed.size() - Crypto::HeaderBytes, sealed.data(), associated,
                                                   nonce, key.data()) != 0)
        state.SkipWithError("reference does not open the blob");
}
BENCHMARK(BM_ReferenceBareAeadDecrypt200);

}  // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments; otherwise each child would run
    // benchmarks instead of one decryption.
    if (argc == 4 && std::strcmp(argv[1], "--first-decrypt-child") == 0) return firstDecryptChild(argv[2], argv[3]);
    const auto report = orvanta::bench::runBenchmarks(argc, argv);
    const char* first = "BM_FirstDecryptInFreshProcess";
    // A filter may have left this benchmark out, and then there are no counters to summarise.
    if (!report.find(first)) return 0;
    std::printf("\n");
    // libsodium's own start in a fresh process is the floor here, so there is no limit to hold.
    orvanta::bench::summary("first decrypt in a fresh process: ours %.1f us  reference libsodium's cold start %.1f us  "
                            "ratio %.2fx",
                            report.counter(first, "ours_us"), report.counter(first, "bare_first_decrypt_us"),
                            report.counter(first, "ratio"));
    return 0;
}
