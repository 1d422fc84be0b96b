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

void answerPadded(httplib::Response& res, std::vector<std::uint8_t> picture, std::size_t padding, const std::string& type,
                  bool announced) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(picture));
    const std::size_t total = bytes->size() + padding;
    // The next piece from offset; the bytes written, 0 when the client is gone.
    const auto write = [bytes, total](std::size_t offset, httplib::DataSink& sink) -> std::size_t {
        static const std::string zeros(64 * 1024, '\0');
        if (offset < bytes->size()) {
            const std::size_t length = bytes->size() - offset;
            return sink.write(reinterpret_cast<const char*>(bytes->data()) + offset, length) ? length : 0;
        }
        const std::size_t length = std::min(zeros.size(), total - offset);
        return sink.write(zeros.data(), length) ? length : 0;
    };
    if (announced) {
        res.set_content_provider(total, type, [write](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return write(offset, sink) > 0;
        });
        return;
    }
    res.set_chunked_content_provider(type, [write, total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
        if (sent >= total) {
            sink.done();
            return true;
        }
        const std::size_t written = write(sent, sink);
        sent += written;
        return written > 0;
    });
}

void answerMisannounced(httplib::Response& res, std::vector<std::uint8_t> picture, bool sendsMore,
                        const std::string& type) {
    const std::size_t announced = sendsMore ? 1024 : picture.size() + 4096;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(picture));
    res.set_content_provider(announced, type, [bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // Past the picture, false ends the connection short of what was announced.
        if (offset >= bytes->size()) return false;
        return sink.write(reinterpret_cast<const char*>(bytes->data()) + offset, bytes->size() - offset);
    });
}

}  // namespace orvanta::testing
