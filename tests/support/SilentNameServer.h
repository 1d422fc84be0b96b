#pragma once

#include "support/TestSupport.h"

#include <string>

namespace orvanta::testing {

// A name server that takes every query and never answers, as on a broken network: a test of this
// program runs in a child process of network and mount namespaces of its own, whose only name
// server (127.0.0.1, named by the child's resolv.conf) is a UDP socket that nothing reads.
class SilentNameServer {
public:
    SilentNameServer() = delete;

    // What runTest returns where such namespaces cannot be made here (neither root nor user
    // namespaces); the caller skips.
    static constexpr int Unavailable = 125;

    // Runs the named test as runTestInChild does, with the variable set, behind the silent name
    // server; its exit status, -1 when it did not exit normally, or Unavailable. resolverOptions
    // ("timeout:1 attempts:1") go to the child's resolv.conf: a test that waits for the look-ups
    // to give up need not wait the system's 10 s for each.
    static int runTest(const std::string& testName, const std::string& variable, const std::string& resolverOptions = {});

    // In that child: waits (`seconds` at most) until a query for `host` reaches the server. What
    // it received meanwhile is taken.
    static bool queried(const std::string& host, double seconds = HangGuard);
};

}  // namespace orvanta::testing
