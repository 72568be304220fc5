/*
 * Tests the crash reporter's upload from its parts up to whole requests: splitting and building
 * addresses, percent encoding, the multipart body, then real uploads to a server on 127.0.0.1.
 * Each upload test makes the folder "out", starts the server with it, and sends to the port the
 * server reports. Where a request should arrive, the test waits for the server to exit and then
 * reads what it recorded in "out". Files live in a TempDir of the test's own.
 */
#include "crash/http_upload.h"

#include <gtest/gtest.h>

#include "crash/crash_codecs.h"
#include "support/loopback_server.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::LoopbackServer;
using quorvel::test::readFile;
using quorvel::test::TempDir;
using quorvel::test::writeFile;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Url, ParseAndBuild) {
    // One ParsedURL serves the successive calls, so the checks for port 0 and an empty path also
    // show that 8080 and "bugs" from the first address do not linger.
    ParsedURL p;
    ASSERT_TRUE(ParseURL(BuildURL("http://tracker.example/bugs", "u", "p", 8080), p));
    EXPECT_EQ(p.scheme, "http");
    EXPECT_EQ(p.user, "u");
    EXPECT_EQ(p.password, "p");
    EXPECT_EQ(p.host, "tracker.example");
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.path, "bugs");
    ASSERT_TRUE(ParseURL("https://secure.example", p));
    EXPECT_EQ(p.scheme, "https");
    EXPECT_EQ(p.host, "secure.example");
    EXPECT_EQ(p.port, 0);
    EXPECT_EQ(p.path, "");
    // With no scheme the text starts at the host. The blanks around it and the closing slash go,
    // while the slash inside "a/b" stays.
    ASSERT_TRUE(ParseURL("  host.example/a/b/  ", p));
    EXPECT_EQ(p.host, "host.example");
    EXPECT_EQ(p.path, "a/b");
    // 99999999 is beyond 65535, the highest TCP port, so the address is refused rather than the
    // number cut down.
    EXPECT_FALSE(ParseURL("http://h:99999999", p));
    // A user with an empty password still gets the colon, port 0 writes no port, and a missing
    // scheme is not added. Without a user, as in the next check, the "@" goes too.
    EXPECT_EQ(BuildURL("h.example", "u", "", 0), "u:@h.example");
    EXPECT_EQ(BuildURL("http://h.example", "", "", 0), "http://h.example");
}

TEST(Url, EncodeKeepsOnlyLettersAndDigits) {
    // Encoding works byte by byte with upper-case hex digits: 0xE9 becomes %E9 and "&" (0x26)
    // becomes %26. Even "-" is encoded, though URLs allow it as it stands.
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"}, {"-", "%2D"}, {"Az09", "Az09"}, {"\xE9&=", "%E9%26%3D"}, {"", ""}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(URLEncode(in), out);
}

TEST(Multipart, BodyLayout) {
    TempDir dir;
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    writeFile(dir / "a.bin", std::string("\0\1\2", 3));
    const auto body = BuildMultipartBody({{"f", "v", {}, {}, false},
                                          {"up", {}, dir / "a.bin", "shown.bin", true},
                                          {"gone", {}, dir / "none.bin", "none.bin", true}});
    // 27 dashes and 12 more characters. The body puts two further dashes before the boundary at
    // each part, and two after it at the end.
    ASSERT_EQ(body.boundary.size(), 27u + 12u);
    EXPECT_EQ(body.boundary.substr(0, 27), std::string(27, '-'));
    const std::string b = body.boundary;
    const std::string p1 = "Content-Disposition: form-data; name=\"";
    // The missing file still gets a part, with an empty file name and no content, so the form
    // keeps its field "gone". The expected text uses the returned boundary, as its last 12
    // characters are not fixed here.
    EXPECT_EQ(body.bytes, "--" + b + "\r\n" + p1 + "f\";\r\n\r\nv\r\n" + "--" + b + "\r\n" + p1 +
                              "up\"; filename=\"shown.bin\";\r\nContent-Type: "
                              "application/octet-stream\r\n\r\n" +
                              std::string("\0\1\2", 3) + "\r\n" + "--" + b + "\r\n" + p1 +
                              "gone\"; filename=\"\";\r\nContent-Type: "
                              "application/octet-stream\r\n\r\n\r\n" +
                              "--" + b + "--\r\n");
}

// Two files of which the first is missing: one file part, numbered by its place in the list; the
// fields and the basic authorisation reach the form.
TEST(HttpUpload, FilesAndFieldsReachTheLoopbackForm) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::string zip;
    // 13 is odd, so the low byte passes through all 256 values in each 256 steps, zero, CR and LF
    // included. A transfer that treated the file as text would damage it.
    for (int i = 0; i < 70000; ++i)
        zip.push_back(static_cast<char>(i * 13));
    writeFile(dir / "report.zip", zip);
    LoopbackServer server("crash_http_server.py", dir.path(), {(dir / "out").string(), "ok", "1"});
    ASSERT_GT(server.port(), 0);
    std::vector<int> stages;
    std::uint64_t lastDone = 0, total = 0;
    std::string message;
    const int result = UploadFilesHTTP(
        "127.0.0.1", "upload/form.php", "site", message,
        [&](int stage, std::uint64_t t, std::uint64_t done) {
            // Repeated calls within a stage add one entry, so the list holds the changes of stage;
            // total and lastDone keep the values of the last call.
            if (stages.empty() || stages.back() != stage) stages.push_back(stage);
            total = t;
            lastDone = done;
        },
        {{"Program", "Quorvel 1.40"}, {"Note", "a b&c"}}, {"gone.txt", "Report_PC1.zip"},
        {dir / "gone.txt", dir / "report.zip"}, false, server.port(), "secret");
    EXPECT_EQ(result, 0) << message;
    // The recorded files are read after the server process has ended, when they are complete.
    ASSERT_TRUE(server.WaitForExit());
    const auto request = readFile(dir / "out" / "request-1.txt");
    EXPECT_TRUE(Contains(request, "POST /upload/form.php\n")) << request;
    EXPECT_TRUE(Contains(request, "auth Basic " + Base64EncodeText("site:secret") + "\n"))
        << request;
    EXPECT_TRUE(Contains(request, "type multipart/form-data\n")) << request;
    // The value "a b&c" arrives as given: multipart values go out raw, and percent encoding would
    // leave "a%20b%26c" in the form.
    EXPECT_TRUE(Contains(request, "field Program=Quorvel 1.40\nfield Note=a b&c\n")) << request;
    EXPECT_TRUE(Contains(request, "file el_upload_file_1 Report_PC1.zip 70000\n")) << request;
    EXPECT_FALSE(Contains(request, "el_upload_file_0")) << request;
    EXPECT_EQ(readFile(dir / "out" / "request-1-el_upload_file_1"), zip);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), 0);
    EXPECT_EQ(stages.back(), 2);
    EXPECT_EQ(lastDone, total);
}

TEST(HttpUpload, AnswerOtherThan200IsItsStatus) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    LoopbackServer server("crash_http_server.py", dir.path(),
                          {(dir / "out").string(), "status:503", "1"});
    ASSERT_GT(server.port(), 0);
    std::string message;
    // The progress function is empty here, so the upload must work without one.
    EXPECT_EQ(UploadFilesHTTP("127.0.0.1", "/u", "", message, {}, {{"a", "b"}}, {}, {}, false,
                              server.port(), ""),
              503);
    EXPECT_TRUE(Contains(message, "503")) << message;
    ASSERT_TRUE(server.WaitForExit());
    // An empty user sends no authorisation, which leaves the server's "auth" line blank.
    EXPECT_TRUE(Contains(readFile(dir / "out" / "request-1.txt"), "auth \n"));
}

// A server whose certificate no authority vouches for is refused, and nothing is sent to it.
TEST(HttpUpload, HttpsRefusesAnUntrustedCertificate) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    const auto cert = dir / "cert.pem", key = dir / "key.pem";
    // The certificate is self-signed, and -nodes leaves the key unencrypted so that the server can
    // load it without a passphrase.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                "/CN=127.0.0.1 -keyout " +
                                key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    LoopbackServer server(
        "crash_http_server.py", dir.path(),
        {(dir / "out").string(), "https:" + cert.string() + ":" + key.string(), "1"});
    ASSERT_GT(server.port(), 0);
    std::string message;
    const int result = UploadFilesHTTP("127.0.0.1", "/u", "", message, {}, {{"a", "b"}}, {}, {},
                                       true, server.port(), "");
    EXPECT_NE(result, 0);
    // Either word will do, as the wording of the failure comes from the TLS library.
    EXPECT_TRUE(Contains(message, "certificate") || Contains(message, "SSL")) << message;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "request-1.txt"));
}

} // namespace
} // namespace quorvel::crash
