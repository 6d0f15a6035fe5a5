// `halvorn --check-connection` as an administrator runs it: the real terminal program, a
// configuration file named with --config, and a demo server in this process (plain, or behind
// its TLS front) that counts the requests it reads. Each set-up ends with its status, says
// what failed, and never sends a request.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/DemoServer.h"
#include "tests/support/ClientTarget.h"
#include "tests/support/DemoServerTarget.h"
#include "tests/support/TlsTestPeers.h"

namespace
{
// Twenty seconds for the check to finish, and again for a killed check to be gone; past the first
// limit the run counts as failed.
constexpr int kWaitMs = 20000;

// What one check run left behind. A status of -1 stands for a run that timed out or did not end
// normally, so it can never equal an expected 0 or 1.
struct Checked
{
    int status = -1;
    std::string output;
};

// Each call writes check.ini anew in the same folder, so every case starts from its own settings
// and none carries over from the case before.
Checked RunCheck(const QString& folder, const std::string& configText)
{
    const QString config = folder + QStringLiteral("/check.ini");
    // The temporary stream is flushed and closed at the end of this statement, before the program
    // is started and reads the file.
    std::ofstream(config.toStdString()) << configText;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no display variables the terminal runs as from a plain console, so the check has to
    // work without any window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    // Both XDG folders point into the temporary folder, so configuration files of the machine or
    // user running the tests are not found and only the --config file can shape the check.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), folder + QStringLiteral("/etc-xdg"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(HALVORN_PROGRAM),
                  {QStringLiteral("--config"), config, QStringLiteral("--check-connection")});
    Checked checked;
    // On a timeout the process is killed and waited for, so nothing outlives the test; the status
    // stays -1.
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished(kWaitMs);
        ADD_FAILURE() << "--check-connection did not end";
        return checked;
    }
    // A crashed process has no meaningful exit code, so it is reported as -1.
    checked.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are joined, standard output first, so an expected line passes on whichever
    // stream the program writes it.
    checked.output = process.readAllStandardOutput().toStdString() +
                     process.readAllStandardError().toStdString();
    return checked;
}

TEST(ConnectionCheckTest, EachSetUpEndsWithItsStatusAndNoRequestIsSent)
{
    // The shared test certificates; without them no TLS case can run, so the test stops here.
    const TestSupport::TlsTestPki* const pki = TestSupport::TestPki();
    ASSERT_NE(pki, nullptr);
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // Plain is a server without TLS, Nothing starts no server at all, and each other value serves
    // the certificate set of the same name.
    enum class Served
    {
        Plain,
        Nothing,
        Good,
        Untrusted,
        Expired,
        OtherName
    };
    // A settings block that turns TLS on with the test authority and server name; the pin cases
    // append a PIN_SHA256 line to it.
    const std::string tls =
        "[TLS]\nENABLED = true\nSERVER_NAME = " + std::string(TestSupport::kTlsTestServerName) +
        "\nCA_FILE = " + pki->caFile + "\n";
    // Each case gives a trace name, what is served, settings appended after IP and PORT, the
    // expected exit status, and text fragments that must each appear somewhere in the output.
    const struct
    {
        const char* name;
        Served served;
        std::string settings;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {"a plain server",
         Served::Plain,
         "",
         0,
         {"[ ok ] TCP connection: 127.0.0.1:", "does not answer in TLS, as expected",
          "[ ok ] test block: 24 bytes encrypted and decrypted back", "All steps passed."}},
        {"another firm's cipher",
         Served::Plain,
         "[TradeSrv]\nCIPHER_LIBRARY = " HALVORN_TEST_XTEA_CIPHER "\n",
         0,
         {"[ ok ] cipher library: " HALVORN_TEST_XTEA_CIPHER, "All steps passed."}},
        {"nothing listening",
         Served::Nothing,
         "",
         1,
         {"[FAIL] TCP connection: 127.0.0.1:", "connection refused", "1 step failed."}},
        {"a missing cipher library",
         Served::Plain,
         "[TradeSrv]\nCIPHER_LIBRARY = /nonexistent/lib.so\n",
         1,
         {"[FAIL] cipher library: /nonexistent/lib.so is missing"}},
        {"a TLS setting not understood",
         Served::Plain,
         "[TLS]\nENABLED = perhaps\n",
         1,
         {"[FAIL] TLS settings: [TLS] ENABLED is not understood"}},
        {"a verified TLS server",
         Served::Good,
         tls,
         0,
         {"[ ok ] TLS handshake: verified", "protocol: TLSv1.3",
          "public key SHA-256 (PIN_SHA256): " + pki->good.pinSha256, "All steps passed."}},
        {"a pinned key",
         Served::Good,
         tls + "PIN_SHA256 = " + pki->good.pinSha256 + "\n",
         0,
         {"1 pinned key(s)", "[ ok ] TLS handshake: verified"}},
        {"another key than pinned",
         Served::Good,
         tls + "PIN_SHA256 = " + pki->untrusted.pinSha256 + "\n",
         1,
         {"[FAIL] TLS handshake: the server's public key is none of the pinned ones"}},
        {"an untrusted certificate",
         Served::Untrusted,
         tls,
         1,
         {"[FAIL] TLS handshake: the certificate is not signed by a trusted authority"}},
        {"an expired certificate",
         Served::Expired,
         tls,
         1,
         {"[FAIL] TLS handshake: the certificate has expired or is not valid yet"}},
        {"another name",
         Served::OtherName,
         tls,
         1,
         {"[FAIL] TLS handshake: the certificate is not for the configured server name"}},
        {"a server without TLS",
         Served::Plain,
         tls,
         1,
         {"[FAIL] TLS handshake: the server does not speak TLS"}},
        {"TLS not configured",
         Served::Good,
         "",
         1,
         {"[FAIL] plain connection: 127.0.0.1:", "speaks TLS (TLSv1.3)"}},
    };
    // Every case gets its own server and request counter, so a request sent in one case cannot be
    // blamed on another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts every request the demo server reads; it has to stay 0 whether the check passes or
        // fails.
        std::atomic<int> requests{0};
        DemoServerOptions options;
        options.requestObserver = [&requests](int32_t, const std::string&) { ++requests; };
        // Plain and Nothing map to nullptr, so their server, if any, starts without a certificate
        // and speaks plain TCP.
        const TestSupport::TlsCertificateFiles* const served =
            c.served == Served::Good        ? &pki->good
            : c.served == Served::Untrusted ? &pki->untrusted
            : c.served == Served::Expired   ? &pki->expired
            : c.served == Served::OtherName ? &pki->otherName
                                            : nullptr;
        if (served) {
            options.tlsCertFile = served->cert;
            options.tlsKeyFile = served->key;
        }
        std::unique_ptr<DemoServer> server;
        // For Nothing this unused loopback port is the one configured, so the check meets a
        // refused connection; otherwise it is replaced by the started server's own port.
        uint16_t port = TestSupport::UnusedLoopbackPort();
        if (c.served != Served::Nothing) {
            server = TestSupport::StartDemoServer(std::move(options));
            ASSERT_NE(server, nullptr);
            port = server->Port();
        }
        const Checked checked = RunCheck(
            folder.path(), "[TradeSrv]\nIP = 127.0.0.1\nPORT = " + std::to_string(port) + "\n" +
                               // A second [TradeSrv] section adds to the first.
                               c.settings);
        // On a wrong status the whole output is printed, showing which step failed.
        EXPECT_EQ(checked.status, c.status) << checked.output;
        for (const std::string& line : c.said)
            EXPECT_NE(checked.output.find(line), std::string::npos) << line << " in\n"
                                                                    << checked.output;
        // The server is stopped before the counter is read, so the count is taken after the server
        // is gone.
        server.reset();
        EXPECT_EQ(requests.load(), 0) << "a request was sent";
    }
}
} // namespace
