#pragma once

#include <filesystem>

namespace orvanta::testing {

// A certificate authority and a server certificate for 127.0.0.1 / localhost, made once per
// test process in a temporary folder with the openssl tool.
struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;

    static const TestCertificates& shared();

    // The certificate of an authority of its own, made in `dir`: it signed none of the above.
    static std::filesystem::path otherAuthority(const std::filesystem::path& dir);
};

}  // namespace orvanta::testing
