#include "ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr char kActivate[] = "activate\n";
/// Connections waiting for their request at once; past it the oldest goes. Only copies
/// of this user can connect (the socket is the user's alone), so this is a bound, not a
/// defence.
constexpr std::size_t kMaxConnections = 8;
/// Bytes read from one connection; the request is shorter.
constexpr int kMaxRequest = 64;

QString RuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

/// The socket address of a path; false when the path does not fit.
bool MakeAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}
} // namespace

CSingleInstance::CSingleInstance(QString name, QString folder)
    : m_name(std::move(name)), m_folder(folder.isEmpty() ? RuntimeFolder() : std::move(folder))
{}

CSingleInstance::~CSingleInstance()
{
    // The socket file goes with the listener, the lock file with the lock: removed while
    // still held, so that no later copy can lock a file that is about to go.
    m_connections.clear();
    m_listenNotifier.reset();
    if (m_listener.IsOpen()) {
        m_listener.Reset();
        ::unlink(QFile::encodeName(SocketPath()).constData());
    }
    if (m_lock.IsOpen()) {
        ::unlink(QFile::encodeName(LockFilePath()).constData());
        m_lock.Reset();
    }
}

QString CSingleInstance::LockFilePath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".lock"));
}

QString CSingleInstance::SocketPath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".socket"));
}

bool CSingleInstance::Acquire()
{
    QDir().mkpath(m_folder);
    const QByteArray path = QFile::encodeName(LockFilePath());
    // A copy that ends removes its file while it still holds it; one that opened the file
    // just before may then lock a removed file, which guards nothing: it tries again.
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        FileDescriptor file(
            ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        // No lock can be made here (a read-only folder, say): run unguarded.
        if (!file.IsOpen())
            return true;
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
            return errno != EWOULDBLOCK;
        struct stat held = {};
        struct stat named = {};
        if (::fstat(file.Get(), &held) != 0)
            return true;
        if (::stat(path.constData(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino)
            continue;
        // For whoever looks at the file: the process that holds it. Only a note; the lock
        // is what counts, so a failed write changes nothing.
        const std::string pid = std::to_string(::getpid()) + '\n';
        [[maybe_unused]] const bool noted =
            ::ftruncate(file.Get(), 0) == 0 &&
            ::write(file.Get(), pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
        m_lock = std::move(file);
        Listen();
        return true;
    }
    return true;
}

void CSingleInstance::Listen()
{
    sockaddr_un address{};
    if (!MakeAddress(SocketPath(), address))
        return;
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.IsOpen())
        return;
    // A socket file left by a killed copy: we hold the lock, so it is nobody's.
    ::unlink(address.sun_path);
    // Only this user may ask this copy anything.
    const mode_t previous = ::umask(0077);
    const bool bound =
        ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound)
        return;
    if (::listen(listener.Get(), static_cast<int>(kMaxConnections)) != 0) {
        ::unlink(address.sun_path);
        return;
    }
    m_listener = std::move(listener);
    m_listenNotifier = std::make_unique<QSocketNotifier>(m_listener.Get(), QSocketNotifier::Read);
    connect(m_listenNotifier.get(), &QSocketNotifier::activated, this,
            &CSingleInstance::OnNewConnection);
}

void CSingleInstance::OnNewConnection()
{
    for (std::size_t i = 0; i < kMaxConnections; ++i) {
        FileDescriptor socket(
            ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.IsOpen())
            return; // EAGAIN: no more waiting; any other error: the next activation retries
        if (m_connections.size() >= kMaxConnections)
            m_connections.pop_front();
        auto connection = std::make_unique<Connection>();
        connection->socket = std::move(socket);
        // Parented too: one handed to deleteLater goes with this object if no event loop
        // runs again to delete it.
        connection->notifier = std::make_unique<QSocketNotifier>(connection->socket.Get(),
                                                                 QSocketNotifier::Read, this);
        Connection* const raw = connection.get();
        connect(connection->notifier.get(), &QSocketNotifier::activated, this,
                [this, raw] { OnReadable(raw); });
        m_connections.push_back(std::move(connection));
        // The request may be in already.
        OnReadable(raw);
    }
}

void CSingleInstance::OnReadable(Connection* connection)
{
    char buffer[kMaxRequest];
    const ssize_t n = ::recv(connection->socket.Get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n > 0)
        connection->received.append(buffer, static_cast<qsizetype>(n));
    const bool complete = connection->received.contains('\n');
    if (!complete && n > 0 && connection->received.size() < kMaxRequest)
        return;
    // Only the one request is known; anything else is ignored.
    const bool activate = connection->received.startsWith(QByteArray(kActivate).trimmed());
    Drop(connection);
    if (activate)
        emit ActivationRequested();
}

void CSingleInstance::Drop(Connection* connection)
{
    const auto found =
        std::find_if(m_connections.begin(), m_connections.end(),
                     [connection](const auto& owned) { return owned.get() == connection; });
    if (found == m_connections.end())
        return;
    // Disabled first: the notifier's own signal may be what brought us here.
    (*found)->notifier->setEnabled(false);
    (*found)->notifier.release()->deleteLater();
    m_connections.erase(found);
}

bool CSingleInstance::NotifyRunningCopy(int timeoutMs) const
{
    sockaddr_un address{};
    if (!MakeAddress(SocketPath(), address))
        return false;
    // A copy that took the lock a moment ago may not be listening yet (two starts at
    // once): try again until the time is up.
    const QDeadlineTimer deadline(timeoutMs);
    constexpr int kRetryMs = 10;
    FileDescriptor socket;
    for (int attempt = 0;; ++attempt) {
        socket = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!socket.IsOpen())
            return false;
        if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0)
            break;
        if (deadline.hasExpired() || attempt > timeoutMs / kRetryMs)
            return false;
        QThread::msleep(kRetryMs);
    }
    // A local stream socket takes the few bytes at once; the running copy reads them
    // whenever it gets to it, also after this copy has ended.
    const std::size_t length = sizeof kActivate - 1;
    std::size_t sent = 0;
    for (int i = 0; i < 100 && sent < length && !deadline.hasExpired(); ++i) {
        const ssize_t n = ::send(socket.Get(), kActivate + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        } else {
            pollfd writable{socket.Get(), POLLOUT, 0};
            ::poll(&writable, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        }
    }
    return sent == length;
}
