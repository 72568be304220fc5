// Every test runs in folders of its own: before anything else of a test program runs, HOME, the
// desktop's per-user folders (configuration, data, cache, state, runtime) and the temporary
// folder (TMPDIR) point into a fresh temporary folder, which the program removes as it ends; each
// test starts with them set again, and with the per-user folders empty. The temporary folder is
// kept through the program's run: what a library made there once (the crash library's private
// folder) stays its own until the end. So no test reads or writes the settings, the registry file
// or the data folder of whoever runs it, by ctest or by hand, and no test sees what another left,
// in the same program or in another. The processes a test starts inherit the folders; a test that
// sets HOME itself still does so. Linked into every test program by tests/CMakeLists.txt.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Set to the private folder's path in the environment of every process below the test program
// that made it: a test program started by a test (a death test's new process, a crash test's
// child) keeps its parent's folders, which only the parent empties and removes.
constexpr const char* kPrivateRootVariable = "QUORVEL_TEST_PRIVATE_ROOT";

[[noreturn]] void fail(const fs::path& folder, const std::error_code& ec) {
    std::fprintf(stderr, "test start: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
    std::_Exit(1);
}

class PrivateFolders {
public:
    PrivateFolders() {
        // Variables that would send the program's files elsewhere than the folders below.
        ::unsetenv("QUORVEL_REGISTRY_FILE");
        ::unsetenv("QUORVEL_RUNTIME_DIR");
        if (const char* inherited = std::getenv(kPrivateRootVariable);
            inherited != nullptr && inherited[0] == '/') {
            std::error_code ec;
            if (fs::is_directory(inherited, ec)) return;
        }
        std::string pattern = (fs::temp_directory_path() / "quorvel-test-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail(pattern, std::error_code(errno, std::generic_category()));
        root_ = pattern;
        owner_ = ::getpid();
        ::setenv(kPrivateRootVariable, root_.c_str(), 1);
        renew();
    }
    ~PrivateFolders() {
        // A forked child that ends through exit() runs this too: the folders are its parent's.
        if (!owned()) return;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    // Empties the folders and points the variables at them again (a test may have changed them).
    void renew() const {
        if (!owned()) return;
        const fs::path home = root_ / "home";
        const fs::path runtime = root_ / "runtime";
        const fs::path temporary = root_ / "tmp";
        {
            std::error_code ec;
            fs::create_directories(temporary, ec);
            if (ec) fail(temporary, ec);
            fs::permissions(temporary, fs::perms::owner_all, fs::perm_options::replace, ec);
            if (ec) fail(temporary, ec);
            ::setenv("TMPDIR", temporary.c_str(), 1);
        }
        const struct {
            const char* variable;
            fs::path folder;
        } folders[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home / ".config"},
            {"XDG_DATA_HOME", home / ".local" / "share"},
            {"XDG_CACHE_HOME", home / ".cache"},
            {"XDG_STATE_HOME", home / ".local" / "state"},
            {"XDG_RUNTIME_DIR", runtime},
        };
        for (const fs::path& top : {home, runtime}) {
            std::error_code ec;
            fs::remove_all(top, ec);
            if (ec) fail(top, ec);
        }
        for (const auto& [variable, folder] : folders) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) fail(folder, ec);
            ::setenv(variable, folder.c_str(), 1);
        }
        // The desktop's runtime folder is the user's alone.
        std::error_code ec;
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) fail(runtime, ec);
    }

private:
    bool owned() const { return !root_.empty() && ::getpid() == owner_; }

    fs::path root_;
    pid_t owner_ = 0;
};

// Made before every other object of static lifetime that does not ask for as early a start, and
// so removed after them: nothing of the program reads HOME before it is set.
__attribute__((init_priority(101))) PrivateFolders privateFolders;

class RenewAtEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { privateFolders.renew(); }
};

const bool renewedAtEachTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RenewAtEachTest);
    return true;
}();

} // namespace
