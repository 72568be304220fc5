// The sound library's own messages go to the program's log, never to the user's terminal.

#include "platform/audio/alsa_messages.h"
#include "platform/audio/rtaudio_backend.h"

#include "platform/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#if __has_include(<alsa/asoundlib.h>)
#include <alsa/asoundlib.h>
#define QUORVEL_ALSA_MESSAGES 1
#endif

namespace quorvel::platform {
namespace {

// What the process writes to standard error while the object lives.
class StderrCapture {
public:
    StderrCapture() : file_(dir_.path() / "stderr.txt") {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Text() {
        restore();
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    test::TempDir dir_;
    std::filesystem::path file_;
    int saved_ = -1;
};

TEST(AlsaMessagesTest, ALineReadsAsTheLibraryPrintsIt) {
    EXPECT_EQ(AlsaMessageLine("pcm.c", 2666, "snd_pcm_open_noupdate", 0, "Unknown PCM x"),
              "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM x");
#if defined(QUORVEL_ALSA_MESSAGES)
    EXPECT_EQ(AlsaMessageLine("conf.c", 5180, "_snd_config_evaluate", -ENOENT, "failed"),
              "ALSA lib conf.c:5180:(_snd_config_evaluate) failed: No such file or directory");
#endif
}

#if defined(QUORVEL_ALSA_MESSAGES)
// Once the program has its ALSA backend, a device that cannot be opened is told in the log, and
// a look for devices that are not there tells nothing, neither there nor on the terminal.
TEST(AlsaMessagesTest, TheLibrarysMessagesGoToTheLogAndTheProbesStayQuiet) {
    ASSERT_NE(RtAudioBackend::Create("alsa"), nullptr);
    test::LogCapture log;
    StderrCapture err;
    snd_pcm_t* pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, "quorvel_no_such_device", SND_PCM_STREAM_PLAYBACK, 0), 0);
    const int opened = log.Count("ALSA lib ");
    EXPECT_EQ(log.Count("Unknown PCM quorvel_no_such_device"), 1);

    auto backend = RtAudioBackend::Create("alsa");
    ASSERT_NE(backend, nullptr);
    static_cast<void>(backend->Devices());
    EXPECT_EQ(log.Count("ALSA lib "), opened) << "a probe was logged";
    EXPECT_EQ(err.Text().find("ALSA lib"), std::string::npos);
}
#endif

} // namespace
} // namespace quorvel::platform
