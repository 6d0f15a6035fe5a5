#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <memory>

#include "util/FileDescriptor.h"

class QSocketNotifier;

/// One running copy of the terminal per user and program name. The copy that takes the
/// lock (a lock file in the user's runtime folder, held with flock) listens on a
/// Unix-domain socket of the same name beside it; a later copy finds the lock taken, asks
/// the running one through the socket to come forward, and ends. The system lets go of the
/// lock of a copy that was killed, so the file it left is taken over at once. Plain system
/// calls: the terminal loads no network module for this and waits for no disk write.
class CSingleInstance : public QObject
{
    Q_OBJECT

public:
    /// `name` is the program file's base name; `folder` where the lock and socket go
    /// (empty: the user's runtime folder).
    explicit CSingleInstance(QString name, QString folder = {});
    ~CSingleInstance() override;

    /// Takes the lock and starts listening. False when another copy holds it. A lock
    /// that cannot be made for any other reason does not stop the terminal: it then runs
    /// unguarded and this returns true.
    bool Acquire();
    /// Asks the copy that holds the lock to come forward. Waits at most `timeoutMs`;
    /// false when no copy answered.
    bool NotifyRunningCopy(int timeoutMs = 500) const;

    QString LockFilePath() const;
    QString SocketPath() const;

signals:
    /// Another start asked this copy to come forward.
    void ActivationRequested();

private:
    /// One accepted connection, read until its request is in or it closes.
    struct Connection
    {
        FileDescriptor socket;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray received;
    };

    void Listen();
    void OnNewConnection();
    void OnReadable(Connection* connection);
    void Drop(Connection* connection);

    QString m_name;
    QString m_folder;
    FileDescriptor m_lock;
    FileDescriptor m_listener;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    std::deque<std::unique_ptr<Connection>> m_connections;
};
