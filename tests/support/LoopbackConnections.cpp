#include "support/LoopbackConnections.h"

#include <fstream>
#include <sstream>
#include <string>

namespace orvanta::testing {

int establishedConnectionsTo(int port) {
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = remote.rfind(':');
            if (colon == std::string::npos) continue;
            constexpr const char* Established = "01";
            if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == Established) ++count;
        }
    }
    return count;
}

}  // namespace orvanta::testing
