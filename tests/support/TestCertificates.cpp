/*
 * Builds throwaway TLS credentials by running the openssl tool through the shell. The first call
 * to shared() makes a self-signed authority, then a server key and request, then signs that
 * request with the authority's key, so the three commands must run in that order. Later calls
 * return the same paths, and the folder goes at normal process exit.
 */
#include "support/TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace orvanta::testing {

namespace {

void run(const std::string& command) {
    // Output is discarded, so the exception carries only the command; a missing openssl also lands
    // here, as the shell's non-zero status.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("test certificate command failed: " + command);
    }
}

// Elliptic-curve keys: an RSA key took a quarter of a second to make, in every test process that
// serves TLS.
const std::string kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1";

TestCertificates make() {
    const auto dir = std::filesystem::temp_directory_path() / ("orvanta-certs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TestCertificates certs{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string d = dir.string();
    run("openssl req -x509 " + kNewKey + " -nodes -days 2 -subj /CN=OrvantaTestCA -keyout " + d + "/ca.key -out " +
        d + "/ca.pem");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // signing command reads it.
    std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                      "basicConstraints=CA:FALSE\n";
    run("openssl req " + kNewKey + " -nodes -subj /CN=localhost -keyout " + d + "/server.key -out " + d +
        "/server.csr");
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
    // atexit takes a plain function pointer, so the lambda captures nothing and rebuilds the path
    // from the process id.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                        ("orvanta-certs-" + std::to_string(::getpid())),
                                    ignored);
    });
    return certs;
}

}  // namespace

const TestCertificates& TestCertificates::shared() {
    // If make() throws, the static stays uninitialised and the next call tries again.
    static const TestCertificates certs = make();
    return certs;
}

// The folder must already exist; a second call with the same one overwrites the earlier pair.
std::filesystem::path TestCertificates::otherAuthority(const std::filesystem::path& dir) {
    const auto certificate = dir / "other.pem";
    run("openssl req -x509 " + kNewKey + " -nodes -days 1 -subj /CN=Other -keyout " + (dir / "other.key").string() +
        " -out " + certificate.string());
    return certificate;
}

}  // namespace orvanta::testing
