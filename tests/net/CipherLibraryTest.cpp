// The cipher library as a firm supplies it: which files are taken and which refused, the
// contract of its entry points, and a session that uses another firm's library (or a refused
// one) against a scripted server.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/ClientConfig.h"
#include "net/CipherLibrary.h"
#include "net/ClientUtil.h"
#include "net/DesCipher.h"
#include "tests/support/ClientTarget.h"
#include "tests/support/ScriptedServer.h"

namespace
{
namespace fs = std::filesystem;
using CipherLibrary::Problem;
using TestSupport::ScriptedReply;

const std::string kXtea = HALVORN_TEST_XTEA_CIPHER;

/// A scratch folder of the test's own, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/halvorn-cipher-XXXXXX";
        m_path = ::mkdtemp(pattern);
        fs::permissions(m_path, fs::perms::owner_all);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    /// A copy of `library` under `name`, with the given mode.
    std::string Copy(const std::string& library, const std::string& name, fs::perms mode) const
    {
        const std::string target = m_path + "/" + name;
        fs::copy_file(library, target, fs::copy_options::overwrite_existing);
        fs::permissions(target, mode);
        return target;
    }

private:
    std::string m_path;
};

/// The C library's own file: a real shared library without any cipher entry point.
std::string CLibraryPath()
{
    Dl_info info{};
    EXPECT_NE(::dladdr(reinterpret_cast<void*>(&std::fopen), &info), 0);
    return fs::canonical(info.dli_fname).string();
}

TEST(CipherLibraryLoad, RefusesWhatItMustNotRun)
{
    const ScratchFolder folder;
    const std::string text = folder.Path() + "/not-a-library.so";
    std::ofstream(text) << "not a library\n";
    fs::permissions(text, fs::perms::owner_read | fs::perms::owner_write);
    const fs::perms safe = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
    const std::string groupWritable =
        folder.Copy(kXtea, "group-writable.so", safe | fs::perms::group_write);
    const std::string worldWritable =
        folder.Copy(kXtea, "world-writable.so", safe | fs::perms::others_write);

    const struct
    {
        const char* what;
        std::string path;
        Problem problem;
        std::string detail;
    } cases[] = {
        {"a relative name", "libhalvorn-cipher-3des.so", Problem::NotAbsolute, ""},
        {"empty", "", Problem::NotAbsolute, ""},
        {"missing", folder.Path() + "/none.so", Problem::Missing, "No such file or directory"},
        {"a folder", folder.Path(), Problem::NotRegularFile, ""},
        {"a device", "/dev/null", Problem::NotRegularFile, ""},
        {"group-writable", groupWritable, Problem::WritableByOthers, ""},
        {"world-writable", worldWritable, Problem::WritableByOthers, ""},
        {"not a shared library", text, Problem::NotLoadable, ""},
        {"no entry points", CLibraryPath(), Problem::MissingEntryPoint, "halvorn_cipher_init"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CipherLibrary::LoadResult result = CipherLibrary::Load(c.path);
        EXPECT_EQ(result.problem, c.problem) << CipherLibrary::Describe(result);
        EXPECT_EQ(result.entryPoints, nullptr);
        if (!c.detail.empty()) {
            EXPECT_EQ(result.detail, c.detail);
        }
        EXPECT_FALSE(CipherLibrary::Describe(result).empty());
    }
}

TEST(CipherLibraryLoad, AFolderOthersMayWriteIntoIsRefusedUnlessItIsSticky)
{
    const ScratchFolder folder;
    const fs::perms library = fs::perms::owner_read | fs::perms::owner_write;
    const std::string path = folder.Copy(kXtea, "lib.so", library);
    ASSERT_TRUE(CipherLibrary::Load(path).Loaded());

    fs::permissions(folder.Path(), fs::perms::all);
    EXPECT_EQ(CipherLibrary::Load(path).problem, Problem::WritableByOthers);
    // As in /tmp: only the owner may replace a file there.
    fs::permissions(folder.Path(), fs::perms::all | fs::perms::sticky_bit);
    EXPECT_TRUE(CipherLibrary::Load(path).Loaded());
}

// Both libraries keep the contract: a separate block of the same length that decrypt turns
// back, nothing for a length that is not whole blocks or without a session, and their own
// bytes: a block encrypted by one is not the other's.
TEST(CipherLibraryContract, BothLibrariesKeepIt)
{
    const CipherLibrary::LoadResult bundled =
        CipherLibrary::Load(CipherLibrary::BundledPath(), /*needDecrypt*/ true);
    const CipherLibrary::LoadResult xtea = CipherLibrary::Load(kXtea, /*needDecrypt*/ true);
    ASSERT_TRUE(bundled.Loaded()) << CipherLibrary::Describe(bundled);
    ASSERT_TRUE(xtea.Loaded()) << CipherLibrary::Describe(xtea);

    std::string plain(40, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 29 + 3);
    const auto* block = reinterpret_cast<const unsigned char*>(plain.data());
    std::string encrypted[2];
    int index = 0;
    for (const CipherLibrary::LoadResult* library : {&bundled, &xtea}) {
        SCOPED_TRACE(library->path);
        const CipherLibrary::EntryPoints& entry = *library->entryPoints;
        const int holders = entry.init();
        EXPECT_EQ(entry.init(), holders + 1) << "inits that overlap are counted";
        entry.release();
        const unsigned char* const out = entry.encrypt(block, plain.size(), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out, block);
        encrypted[index] = std::string(reinterpret_cast<const char*>(out), plain.size());
        EXPECT_NE(encrypted[index], plain);
        EXPECT_EQ(entry.encrypt(block, 12, 0), nullptr);
        EXPECT_EQ(entry.encrypt(block, 0, 0), nullptr);

        std::string back(plain.size(), '\0');
        ASSERT_EQ(entry.decrypt(reinterpret_cast<const unsigned char*>(encrypted[index].data()),
                                plain.size(), reinterpret_cast<unsigned char*>(back.data())),
                  1);
        EXPECT_EQ(back, plain);
        entry.release();
        if (holders == 1) {
            EXPECT_EQ(entry.encrypt(block, plain.size(), 0), nullptr) << "released: no session";
        }
        ++index;
    }
    EXPECT_NE(encrypted[0], encrypted[1]);
}

/// A session pointed at a scripted server with a cipher library of the test's choosing;
/// the configuration goes back to the bundled one afterwards.
class SessionCipher : public testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::ResetSessionToken();
        m_server.PointClientHere();
    }
    void TearDown() override
    {
        UseLibrary({});
        TestSupport::ResetSessionToken();
    }
    static void UseLibrary(const std::string& path)
    {
        CClientConfig::ConnectionSecurity security = g_ClientConfig.GetConnectionSecurity();
        security.cipherLibrary = path;
        g_ClientConfig.SetConnectionSecurity(security);
    }

    TestSupport::ScriptedServer m_server;
};

// Another firm's library encrypts what goes out (the server decrypts it with the same
// library), and the session's inits reach a library loaded after the session was made.
TEST_F(SessionCipher, AnotherLibraryEncryptsTheRequest)
{
    CClientUtil session; // made before the library is chosen, as process-wide sessions are
    UseLibrary(kXtea);
    quorvanta::MsgQryStockAcc_res_collection accounts;
    accounts.add_res_collection()->set_stock_account("A123456789");
    m_server.Script(ScriptedReply::Success("TOKEN", accounts));
    quorvanta::MsgQryStockAcc_res_collection reply;
    ASSERT_TRUE(session.ReqQryStockAcc(quorvanta::MsgQryStockAcc_req(), reply));
    EXPECT_EQ(reply.res_collection(0).stock_account(), "A123456789");

    const TestSupport::ReceivedRequest sent = m_server.LastRequest();
    ASSERT_TRUE(sent.decoded);
    const CipherLibrary::LoadResult xtea = CipherLibrary::Load(kXtea, true);
    std::string plain;
    ASSERT_TRUE(DesCipher::DecryptWith(*xtea.entryPoints, sent.raw, plain));
    EXPECT_EQ(plain.substr(0, sent.envelope.ByteSizeLong()),
              sent.envelope.SerializePartialAsString());
    const CipherLibrary::LoadResult bundled =
        CipherLibrary::Load(CipherLibrary::BundledPath(), true);
    std::string wrong;
    ASSERT_TRUE(DesCipher::DecryptWith(*bundled.entryPoints, sent.raw, wrong));
    EXPECT_NE(wrong, plain);

    // This session (and the process-wide ones) hold the library: one more init makes one more.
    const int holders = xtea.entryPoints->init();
    EXPECT_GE(holders, 2);
    xtea.entryPoints->release();
}

// A library that is refused sends nothing at all: no connection is even made, and the
// session says which library and why.
TEST_F(SessionCipher, ARefusedLibrarySendsNothing)
{
    const ScratchFolder folder;
    const fs::perms safe = fs::perms::owner_read | fs::perms::owner_write;
    const struct
    {
        std::string path;
        Problem problem;
    } cases[] = {
        {folder.Path() + "/missing.so", Problem::Missing},
        {CLibraryPath(), Problem::MissingEntryPoint},
        {folder.Copy(kXtea, "writable.so", safe | fs::perms::others_write),
         Problem::WritableByOthers},
        {"relative.so", Problem::NotAbsolute},
    };
    m_server.SetDefaultReply(ScriptedReply::CloseWithoutAnswer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        UseLibrary(c.path);
        CClientUtil session;
        quorvanta::MsgLogin_res reply;
        EXPECT_FALSE(session.ReqLogin(quorvanta::MsgLogin_req(), reply));
        const ExchangeReport report = session.GetLastReport();
        EXPECT_EQ(report.outcome, ExchangeOutcome::CipherUnavailable);
        EXPECT_EQ(report.cipherProblem, static_cast<int>(c.problem));
        EXPECT_EQ(report.detail.substr(0, c.path.size()), c.path);
    }
    EXPECT_EQ(m_server.ConnectionCount(), 0u);

    // Put right, the next request goes out.
    UseLibrary({});
    m_server.Script(ScriptedReply::Success("TOKEN", quorvanta::MsgLogin_res()));
    CClientUtil session;
    quorvanta::MsgLogin_res reply;
    EXPECT_TRUE(session.ReqLogin(quorvanta::MsgLogin_req(), reply));
    EXPECT_EQ(m_server.RequestCount(), 1u);
}
} // namespace
