#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

// An HTTPS server on 127.0.0.1 and a free port, with the test CA's certificate. Register
// handlers on server() before start(); stopped and joined on destruction.
class HttpsTestServer {
public:
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    httplib::SSLServer& server() { return *server_; }
    void start();
    // Stops listening and joins the workers; the destructor does it too.
    void stop();
    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string hostAndPort() const;
    std::string url(const std::string& path) const;

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// Answers with the picture followed by padding zero bytes, its whole length announced or sent in
// chunks without one; what a client refuses early is never produced.
void answerPadded(httplib::Response& res, std::vector<std::uint8_t> picture, std::size_t padding, const std::string& type,
                  bool announced);

// Answers with a length that lies about the picture (of more than 1 KB): the whole picture after
// announcing 1 KB (sendsMore), or announcing 4 KB more than it and closing the connection after it.
void answerMisannounced(httplib::Response& res, std::vector<std::uint8_t> picture, bool sendsMore,
                        const std::string& type);

}  // namespace orvanta::testing
