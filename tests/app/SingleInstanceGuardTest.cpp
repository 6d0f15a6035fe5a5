// The single-instance guard in one process: what its socket does with requests that are not
// the one it knows, with connections that send nothing, and with a lock file nobody holds.
// The same guard across real processes: SingleInstanceTest.cpp.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ui/SingleInstance.h"
#include "util/FileDescriptor.h"

namespace
{
constexpr int kWaitMs = 5000;
/// Time given to a request that must not bring anything forward.
constexpr int kQuietMs = 200;

/// A raw connection to the guard's socket, as any local program could make it.
FileDescriptor Connect(const QString& path)
{
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (!socket.IsOpen() || static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path)
        return FileDescriptor();
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return FileDescriptor();
    return socket;
}

bool Send(const FileDescriptor& socket, const std::string& bytes)
{
    return ::send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

class SingleInstanceGuardTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    std::unique_ptr<CSingleInstance> Guard()
    {
        return std::make_unique<CSingleInstance>(QStringLiteral("halvorn"), m_folder.path());
    }

    QTemporaryDir m_folder;
};

// Only "activate" brings the copy forward; anything else, whole or cut off, closed or left
// open, is dropped without a word, and a real request after all of it still gets through.
TEST_F(SingleInstanceGuardTest, OnlyTheActivateRequestBringsTheCopyForward)
{
    const auto guard = Guard();
    ASSERT_TRUE(guard->Acquire());
    QSignalSpy activated(guard.get(), &CSingleInstance::ActivationRequested);

    const struct
    {
        const char* what;
        std::string bytes;
        bool close;
    } ignored[] = {
        {"another word", "hello\n", true},
        {"nothing at all", "", true},
        {"a long line without an end", std::string(200, 'a'), false},
        {"binary bytes", std::string("\0\xff\x01\n", 4), true},
        {"the word without its line, left open", "activ", false},
    };
    std::vector<FileDescriptor> open;
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.what);
        FileDescriptor socket = Connect(guard->SocketPath());
        ASSERT_TRUE(socket.IsOpen());
        // The guard accepts in this thread's event loop; a full backlog would block.
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.bytes.empty() || Send(socket, c.bytes));
        if (!c.close)
            open.push_back(std::move(socket));
    }
    // More silent connections than the guard keeps at once.
    for (int i = 0; i < 12; ++i) {
        open.push_back(Connect(guard->SocketPath()));
        ASSERT_TRUE(open.back().IsOpen()) << i;
        QCoreApplication::processEvents();
    }
    QTest::qWait(kQuietMs);
    EXPECT_EQ(activated.count(), 0);

    const auto later = Guard();
    EXPECT_FALSE(later->Acquire()) << "the lock is held";
    EXPECT_TRUE(later->NotifyRunningCopy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, kWaitMs));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(activated.count(), 1) << "one request, one activation";
}

// A lock file that nobody holds (its copy was killed) is taken over at once; a normal end
// removes both files, and the next copy takes the lock again.
TEST_F(SingleInstanceGuardTest, AFileNobodyHoldsIsTakenOverAndAnEndLetsGo)
{
    {
        const auto probe = Guard();
        QFile stale(probe->LockFilePath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("4242\n");
    }
    {
        const auto guard = Guard();
        EXPECT_TRUE(guard->Acquire());
        EXPECT_TRUE(QFileInfo::exists(guard->LockFilePath()));
        EXPECT_TRUE(QFileInfo::exists(guard->SocketPath()));
        EXPECT_FALSE(Guard()->Acquire());
    }
    const auto probe = Guard();
    EXPECT_FALSE(QFileInfo::exists(probe->LockFilePath()));
    EXPECT_FALSE(QFileInfo::exists(probe->SocketPath()));
    EXPECT_FALSE(probe->NotifyRunningCopy(100)) << "nobody is listening";
    EXPECT_TRUE(probe->Acquire());
}
} // namespace
