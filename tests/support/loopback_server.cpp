/*
 * Runs a Python script as a child process and learns its port through a file. The constructor
 * forks, then polls the file until a port appears, the child exits or the time runs out. pid_ is
 * positive only while there is a child still to reap, and both the wait and the destructor rely on
 * that.
 */
#include "support/loopback_server.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::test {

LoopbackServer::LoopbackServer(const std::string& script, const std::filesystem::path& folder,
                               const std::vector<std::string>& arguments) {
    const auto portFile = folder / (script + ".port");
    const std::string path = std::string(QUORVEL_TEST_DIR) + "/oracles/" + script;
    std::vector<std::string> words = {"/usr/bin/python3", path, portFile.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers refer into words, which must not change from here until the exec.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        if (in >> port_ && port_ > 0) return;
        port_ = 0;
        int status = 0;
        // The check on pid_ matters after a failed fork: waitpid(-1) would reap any child of the
        // test program.
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool LoopbackServer::WaitForExit(int timeoutMs) {
    if (pid_ <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the id may be reused, so the destructor must not signal it.
            pid_ = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

LoopbackServer::~LoopbackServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace quorvel::test
