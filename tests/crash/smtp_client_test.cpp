/*
 * Checks mail sending and mail-server lookup over real sockets, with small loopback servers
 * playing the SMTP and DNS peers. Where a mail session takes place, the test builds a fixture,
 * starts a server that records what it receives in the fixture's out folder, sends, waits for the
 * server to exit and then reads those records. The wait must come before the reads, or a missing
 * file would prove nothing. The text helpers and the MX answer parser are tested without a
 * network, on literal strings and hand-built packet bytes.
 */
#include "crash/smtp_client.h"

#include <gtest/gtest.h>

#include "crash/crash_codecs.h"
#include "crash/mx_lookup.h"
#include "support/loopback_server.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::LoopbackServer;
using quorvel::test::readFile;
using quorvel::test::readLines;
using quorvel::test::TempDir;
using quorvel::test::writeFile;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Input shared by the mail tests: a scratch folder, a mail, and the attachment's bytes kept in
// memory to compare with what arrives. Only report.zip is written to disk; a send must succeed
// without the second attachment and leave its name out of the mail.
struct MailFixture {
    TempDir dir;
    MailContent content;
    std::string zip;

    MailFixture() {
        std::filesystem::create_directories(dir / "out");
        // The sum is cut to one byte, so the content is binary: i = 0 gives 0, and i = 32 gives
        // 992 + 1 = 993, which is 225 modulo 256. Handling the attachment as null-terminated text
        // would change it.
        for (int i = 0; i < 3000; ++i)
            zip.push_back(static_cast<char>(i * 31 + (i >> 5)));
        writeFile(dir / "report.zip", zip);
        content.sender = "crash@example.invalid";
        content.subject = "Crash\treport";
        // Lines that begin with "." must arrive unchanged; a lone "." must not end the mail.
        content.message = "Report follows\r\n.\r\n.hidden line\r\n..two\r\nlast line\r\n";
        content.attachments = {{dir / "report.zip", "report_PC1.zip"},
                               {dir / "missing.zip", "missing.zip"}};
    }
    // Leaving out user and password gives a session without log-in. The callers check that the
    // port is above 0 first, since the cast to 16 bits would hide a negative value.
    SmtpAccount Account(int port, std::string user = "", std::string password = "") const {
        SmtpAccount a;
        a.host = "127.0.0.1";
        a.port = static_cast<std::uint16_t>(port);
        a.user = std::move(user);
        a.password = std::move(password);
        a.timeoutMs = 10000;
        return a;
    }
};

// Two recipients get one mail each over an authenticated session; the messages parse with
// Python's email package, the body keeps its dot lines and the zip arrives byte for byte.
TEST(SmtpMail, ReportWithZipReachesTheLoopbackServer) {
    MailFixture f;
    // The server gets the folder for its records, the behaviour to play and a number that matches
    // the sessions the test makes: one per recipient here, 0 where nothing connects.
    LoopbackServer server("crash_smtp_server.py", f.dir.path(),
                          {(f.dir / "out").string(), "accept", "2"});
    ASSERT_GT(server.port(), 0);
    std::vector<int> texts;
    std::vector<std::pair<int, int>> counters;
    int lastPosition = -1;
    MailProgress progress{[&](int n) { texts.push_back(n); }, [&](int p) { lastPosition = p; },
                          [&](int i, int n) { counters.emplace_back(i, n); }};
    std::string error;
    ASSERT_TRUE(SendSMTPMail(false, f.Account(server.port(), "reporter", "pa ss"), f.content,
                             "dev1@example.invalid; dev2@example.invalid", progress, &error))
        << error;
    ASSERT_TRUE(server.WaitForExit());
    for (int n : {1, 2}) {
        const auto mail = readFile(f.dir / "out" / ("mail-" + std::to_string(n) + ".txt"));
        const std::string to = n == 1 ? "dev1@example.invalid" : "dev2@example.invalid";
        EXPECT_TRUE(Contains(mail, "to " + to + "\n")) << mail;
        EXPECT_TRUE(Contains(mail, "subject Crash report")) << mail;
        EXPECT_TRUE(Contains(mail, "content-type multipart/mixed")) << mail;
        EXPECT_TRUE(Contains(mail, "<crash@example.invalid>")) << mail;
        EXPECT_TRUE(Contains(mail, "part application/octet-stream report_PC1.zip 3000")) << mail;
        EXPECT_FALSE(Contains(mail, "missing.zip")) << mail;
        EXPECT_TRUE(
            Contains(mail, "body:\nReport follows\r\n.\r\n.hidden line\r\n..two\r\nlast line"))
            << mail;
        EXPECT_EQ(readFile(f.dir / "out" / ("mail-" + std::to_string(n) + "-report_PC1.zip")),
                  f.zip);
        const auto commands = readFile(f.dir / "out" / ("commands-" + std::to_string(n) + ".txt"));
        // User name and password follow as Base64 lines of their own, in this order; the space in
        // the password must survive the encoding.
        EXPECT_TRUE(Contains(commands, "AUTH LOGIN\n" + Base64EncodeText("reporter") + "\n" +
                                           Base64EncodeText("pa ss") + "\n"))
            << commands;
        EXPECT_TRUE(Contains(commands, "MAIL FROM:<crash@example.invalid>")) << commands;
        EXPECT_TRUE(Contains(commands, "RCPT TO:<" + to + ">")) << commands;
    }
    EXPECT_EQ(counters, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(lastPosition, 100);
    EXPECT_NE(std::find(texts.begin(), texts.end(), 116), texts.end());
}

// A refused log-in is a failed send: no mail goes out, and the message names the refusal and the
// destination. A server without AUTH LOGIN is not sent the credentials as commands.
TEST(SmtpMail, RefusedLoginIsAFailure) {
    for (const std::string mode : {"refuse-auth", "no-auth"}) {
        MailFixture f;
        LoopbackServer server("crash_smtp_server.py", f.dir.path(),
                              {(f.dir / "out").string(), mode, "1"});
        ASSERT_GT(server.port(), 0);
        std::string error;
        EXPECT_FALSE(SendSMTPMail(false, f.Account(server.port(), "u", "p"), f.content,
                                  "dev@example.invalid", {}, &error))
            << mode;
        // 535 is the reply to rejected credentials, 502 the one for a command the server does not
        // implement.
        EXPECT_TRUE(Contains(error, mode == "refuse-auth" ? "535" : "502")) << error;
        EXPECT_TRUE(Contains(error, "Destination: 127.0.0.1:" + std::to_string(server.port())))
            << error;
        ASSERT_TRUE(server.WaitForExit());
        EXPECT_FALSE(std::filesystem::exists(f.dir / "out" / "mail-1.txt")) << mode;
        const auto commands = readFile(f.dir / "out" / "commands-1.txt");
        EXPECT_FALSE(Contains(commands, "MAIL FROM")) << commands;
        if (mode == "no-auth") {
            EXPECT_FALSE(Contains(commands, Base64EncodeText("u"))) << commands;
        }
    }
}

// Without an account the session uses HELO; one refused recipient of two still counts as sent.
TEST(SmtpMail, OneAcceptedRecipientOfTwoIsASuccess) {
    MailFixture f;
    LoopbackServer server("crash_smtp_server.py", f.dir.path(),
                          {(f.dir / "out").string(), "refuse-rcpt:bad@example.invalid", "2"});
    ASSERT_GT(server.port(), 0);
    std::string error;
    EXPECT_TRUE(SendSMTPMail(false, f.Account(server.port()), f.content,
                             "bad@example.invalid,good@example.invalid", {}, &error));
    // The result is true and the error text is filled all the same, with the 550 of the refused
    // recipient. Success has to be judged by the result, not by an empty text.
    EXPECT_TRUE(Contains(error, "550")) << error;
    ASSERT_TRUE(server.WaitForExit());
    EXPECT_TRUE(Contains(readFile(f.dir / "out" / "mail-1.txt"), "to good@example.invalid"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "out" / "mail-2.txt"));
    EXPECT_TRUE(Contains(readFile(f.dir / "out" / "commands-1.txt"), "HELO "));
}

TEST(SmtpMail, ClosedPortIsAConnectionError) {
    MailFixture f;
    // A port that was just free: bind and release it.
    LoopbackServer probe("crash_smtp_server.py", f.dir.path(),
                         {(f.dir / "out").string(), "accept", "0"});
    // With a session number of 0 the probe exits without a client, and its port is then left
    // without a listener.
    const int port = probe.port();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(probe.WaitForExit());
    std::string error;
    EXPECT_FALSE(SendSMTPMessage(f.Account(port), f.content, "x@example.invalid", {}, &error));
    EXPECT_TRUE(Contains(error, "Connection error")) << error;
}

// Only a dot at the start of the text or right after a line break counts, and it gains one dot:
// "..x" gives "...x".
TEST(SmtpText, DotStuffingDoublesEveryLeadingDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {".", ".."},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"..x\r\n.y", "...x\r\n..y"},
        {"a.b\r\n c.", "a.b\r\n c."},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DotStuff(in), out) << in;
}

// 120 bytes make 120 / 3 * 4 = 160 Base64 characters, two lines of 80. Each line, the last
// included, ends in CR LF, hence the 4 extra, and the second line starts at 80 + 2 = 82.
TEST(SmtpText, Base64AttachmentLinesHold80Characters) {
    const std::string bytes(120, '\x7f');
    const std::string text = Base64Lines(bytes);
    EXPECT_EQ(text.size(), 160u + 4u);
    EXPECT_EQ(text.find("\r\n"), 80u);
    EXPECT_EQ(text.substr(82, 80), Base64EncodeBuffer(bytes.data(), 120).substr(80));
}

TEST(SmtpText, RepliesAndRecipients) {
    EXPECT_TRUE(SmtpReplyAccepted("250 ok\r\n", {250, 251}));
    EXPECT_TRUE(SmtpReplyAccepted("251-a\r\n251 b\r\n", {250, 251}));
    EXPECT_FALSE(SmtpReplyAccepted("550 no\r\n", {250, 251}));
    EXPECT_FALSE(SmtpReplyAccepted("hello", {250}));
    // A reply is complete once a line with a space after the code has arrived together with its
    // line break; a hyphen there announces another line.
    EXPECT_TRUE(SmtpReplyComplete("250-a\r\n250 b\r\n"));
    EXPECT_FALSE(SmtpReplyComplete("250-a\r\n"));
    EXPECT_FALSE(SmtpReplyComplete("250 a"));
    // Semicolon and comma both separate, blanks around an address go, and the empty item after the
    // last comma is dropped.
    EXPECT_EQ(SplitRecipients(" a@x; b@y ,c@z,"), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_EQ(SmtpSenderText("\"Me\" <me@x>"), "\"Me\" <me@x>");
    EXPECT_EQ(SmtpEnvelopeAddress(SmtpSenderText("me@x")), "me@x");
    EXPECT_EQ(SmtpEnvelopeAddress("plain@x"), "plain@x");
}

// A DNS answer whose first MX record has preference 20 and the second 10 gives the first host.
TEST(MxLookup, FirstMxRecordOfTheAnswerIsTaken) {
    // A 12-byte DNS header: id, response flags, one question, two answers. Its length puts the
    // question's name at offset 12, which the compression pointers 0xC0, 12 below refer to.
    std::vector<std::uint8_t> a = {0x41, 0x41, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0};
    auto name = [&](std::initializer_list<std::string> labels) {
        for (const auto& l : labels) {
            a.push_back(static_cast<std::uint8_t>(l.size()));
            a.insert(a.end(), l.begin(), l.end());
        }
        a.push_back(0);
    };
    name({"example", "org"});
    a.insert(a.end(), {0, 15, 0, 1});
    auto mx = [&](int preference, std::string host) {
        a.insert(a.end(), {0xC0, 12, 0, 15, 0, 1, 0, 0, 0x0E, 0x10});
        // Two bytes of preference, the label's length byte, the label and the 2-byte pointer:
        // "mx20" gives 2 + 1 + 4 + 2 = 9. Length and preference are written with a zero high byte,
        // so both must stay below 256.
        const std::size_t length = 2 + 1 + host.size() + 2;
        a.insert(a.end(),
                 {0, static_cast<std::uint8_t>(length), 0, static_cast<std::uint8_t>(preference)});
        a.push_back(static_cast<std::uint8_t>(host.size()));
        a.insert(a.end(), host.begin(), host.end());
        a.insert(a.end(), {0xC0, 12}); // ".example.org" by pointer
    };
    mx(20, "mx20");
    mx(10, "mx10");
    EXPECT_EQ(MXHostFromAnswer(a.data(), a.size()), "mx20.example.org");
    // One incomplete record voids the answer, although the first record is whole.
    EXPECT_EQ(MXHostFromAnswer(a.data(), a.size() - 3), ""); // cut inside the second record
    EXPECT_EQ(MXHostFromAnswer(a.data(), 5), "");
}

// The lookup asks a DNS server of the test's own on loopback: the first record wins, and a domain
// without one is an error naming it.
TEST(MxLookup, AsksTheConfiguredServer) {
    TempDir dir;
    LoopbackServer dns("crash_dns_server.py", dir.path(),
                       {"example.org", "mx20.example.org", "20", "mx10.example.org", "10"});
    ASSERT_GT(dns.port(), 0);
    // The server list stays set after this call. The test empties it at its end, so that no later
    // lookup is sent to a port whose server is gone.
    SetMXLookupServers({{"127.0.0.1", static_cast<std::uint16_t>(dns.port())}});
    EXPECT_EQ(FindMXHost("dev@example.org", 3000), "mx20.example.org");
    try {
        FindMXHost("dev@nowhere.invalid", 3000);
        ADD_FAILURE() << "no exception";
    } catch (const EZidezoSocketError& e) {
        EXPECT_STREQ(e.what(), "Cannot resolve the \"nowhere.invalid\" MX record.");
    }
    SetMXLookupServers({});
}

} // namespace
} // namespace quorvel::crash
