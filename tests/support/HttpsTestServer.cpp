#include "support/HttpsTestServer.h"

#include "support/TestCertificates.h"

#include "platform/net/HttpClient.h"

#include <stdexcept>

namespace orvanta::testing {

HttpsTestServer::HttpsTestServer() {
    const auto& certs = TestCertificates::shared();
    server_ = std::make_unique<httplib::SSLServer>(certs.certFile.c_str(), certs.keyFile.c_str());
    if (!server_->is_valid()) throw std::runtime_error("test HTTPS server has no usable certificate");
}

HttpsTestServer::~HttpsTestServer() { stop(); }

void HttpsTestServer::stop() {
    // Kept-alive connections would hold the server's workers until their idle time-out.
    platform::net::HttpClient::shared().closeIdleConnections();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void HttpsTestServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test HTTPS server cannot bind");
    // The socket is bound and listening already: early clients wait in its backlog.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() ends only a server that runs: one stopped before its thread got going (a skipped
    // test's) would listen for ever and its join would never return.
    while (!server_->is_running()) std::this_thread::yield();
}

std::string HttpsTestServer::hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string HttpsTestServer::url(const std::string& path) const { return "https://" + hostAndPort() + path; }

}  // namespace orvanta::testing
