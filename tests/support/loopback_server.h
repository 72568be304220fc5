#pragma once

// A test server of our own (a Python script of tests/oracles/) run in the background on loopback:
// it writes its port to a file when it listens, and exits after the connections it was asked to
// serve.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvel::test {

class LoopbackServer {
public:
    // Starts the script with the port file as its first argument and then `arguments`; waits up
    // to 20 s for the port. port() is 0 when it did not come.
    LoopbackServer(const std::string& script, const std::filesystem::path& folder,
                   const std::vector<std::string>& arguments);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // Waits up to the time-out for the server to exit; true with exit status 0.
    bool WaitForExit(int timeoutMs = 120000);

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace quorvel::test
