// orvanta_console: a host application that shows a conversation with a brand in the terminal.
// scripts/demo starts a local back end and runs it; see DemoOptions::usage() for pointing it at
// another one.
#include "examples/console/ConsoleHost.h"
#include "examples/console/DemoOptions.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before the library starts a thread: only the host's input thread takes these signals.
    orvanta::console::ConsoleHost::blockTerminationSignals();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = orvanta::console::DemoOptions::parse(arguments);
    if (parsed.options.help) {
        std::cout << orvanta::console::DemoOptions::usage();
        return 0;
    }
    if (parsed.error) {
        std::cerr << "orvanta_console: " << *parsed.error << '\n' << orvanta::console::DemoOptions::usage();
        return 2;
    }
    orvanta::console::ConsoleHost host(std::move(parsed.options), std::cout, std::cerr);
    return host.run();
}
