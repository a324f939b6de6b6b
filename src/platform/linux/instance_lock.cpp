#include "platform/instance_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

// The folder as one name, whatever way it was written (trailing separator, "..", a link).
QString canonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// The abstract socket address of the window that holds the lock on `folder`, per user.
sockaddr_un raiseAddress(const QString& folder, socklen_t& length) {
    const QByteArray key =
        QCryptographicHash::hash(canonicalFolder(folder).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QByteArray name = "ruzivoduv-" + QByteArray::number(::getuid()) + '-' + key;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace.
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

} // namespace

InstanceLock::InstanceLock(int folderFd, QString folder)
    : folderFd_(folderFd), folder_(std::move(folder)) {}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString& folder, Raise raise) {
    const QByteArray path = QFile::encodeName(canonicalFolder(folder));
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock(fd, folder));
    if (raise == Raise::Listen)
        lock->listen();
    return lock;
}

InstanceLock::~InstanceLock() {
    delete notifier_;
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (folderFd_ >= 0)
        ::close(folderFd_); // drops the lock
}

void InstanceLock::listenForRaise(std::function<void()> onRaise) {
    onRaise_ = std::move(onRaise);
    listen();
    if (raiseWaiting_ && onRaise_) {
        raiseWaiting_ = false;
        onRaise_();
    }
}

void InstanceLock::listen() {
    if (listenFd_ >= 0)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    socklen_t length = 0;
    const sockaddr_un address = raiseAddress(folder_, length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { acceptRaise(); });
}

void InstanceLock::acceptRaise() {
    for (;;) {
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // Only the processes of the same user may ask: the kernel tells who connected.
        ucred who{};
        socklen_t size = sizeof who;
        const bool sameUser = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 &&
                              who.uid == ::getuid();
        ::close(client);
        if (!sameUser)
            continue;
        if (onRaise_)
            onRaise_();
        else
            raiseWaiting_ = true;
    }
}

bool InstanceLock::askToRaise(const QString& folder) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    socklen_t length = 0;
    const sockaddr_un address = raiseAddress(folder, length);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

} // namespace ruz::platform
