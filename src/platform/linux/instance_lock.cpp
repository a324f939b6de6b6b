#include "platform/instance_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ruz::platform {

namespace {

// The folder as one name, whatever way it was written (trailing separator, "..", a link).
QString canonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// The folder of the user's sockets: in the runtime folder the session gives (only its user may
// enter it), else in /tmp; made with mode 0700, and used only while it is a real folder of this
// user that no one else may enter. Empty when there is none such.
QByteArray socketFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray folder = runtime.startsWith('/')
                                  ? runtime + "/ruzivoduv"
                                  : "/tmp/ruzivoduv-" + QByteArray::number(::getuid());
    ::mkdir(folder.constData(), 0700);
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

// The address of the window that holds the lock on `folder`: a socket file in the user's own
// socket folder, named after the launcher folder. False when there is no safe place for it.
bool raiseAddress(const QString& folder, sockaddr_un& address, socklen_t& length) {
    const QByteArray key =
        QCryptographicHash::hash(canonicalFolder(folder).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QByteArray sockets = socketFolder();
    const QByteArray path = sockets + '/' + key;
    address = {};
    address.sun_family = AF_UNIX;
    if (sockets.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// The byte a later start sends: come to the front, or only tell that a window listens.
constexpr char RaiseRequest = 'R';
constexpr char ProbeRequest = 'P';

// Connects to the window on `folder` without waiting and sends the request; false when no window
// of this user listens there or it takes no more connections (it hangs: its queue is full).
// A Unix socket's connect does not wait when non-blocking: it connects at once or fails.
bool sendRequest(const QString& folder, char request, bool* listening) {
    if (listening)
        *listening = false;
    sockaddr_un address{};
    socklen_t length = 0;
    if (!raiseAddress(folder, address, length))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    if (rc != 0) {
        // A listener whose queue is full is a window that does not answer.
        if (listening && (errno == EAGAIN || errno == EWOULDBLOCK))
            *listening = true;
        ::close(fd);
        return false;
    }
    ucred who{};
    socklen_t size = sizeof who;
    const bool sameUser =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == ::getuid();
    bool sent = sameUser && ::send(fd, &request, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    // A window that accepted the connection before its byte came took it for a request to come
    // to the front, and has closed it already.
    if (sameUser && !sent && request == RaiseRequest && (errno == EPIPE || errno == ECONNRESET))
        sent = true;
    ::close(fd);
    if (listening)
        *listening = sameUser;
    return sent;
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
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        sockaddr_un address{};
        socklen_t length = 0;
        if (raiseAddress(folder_, address, length))
            ::unlink(address.sun_path);
    }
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
    sockaddr_un address{};
    socklen_t length = 0;
    if (!raiseAddress(folder_, address, length)) {
        ::close(fd);
        return;
    }
    // A socket left at the name by a launcher that was killed: the lock is ours, so is the name.
    ::unlink(address.sun_path);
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
        // A start that only asks whether a window listens sends its byte before it goes; a
        // request whose byte has not arrived yet counts as a raise.
        char request = RaiseRequest;
        if (sameUser && ::recv(client, &request, 1, MSG_DONTWAIT) != 1)
            request = RaiseRequest;
        ::close(client);
        if (!sameUser || request == ProbeRequest)
            continue;
        if (onRaise_)
            onRaise_();
        else
            raiseWaiting_ = true;
    }
}

bool InstanceLock::askToRaise(const QString& folder) {
    // A window that took the lock a moment ago listens a moment later (two starts at once): it
    // is asked again for a short while. A window that hangs (its queue is full) or a socket of
    // another user is not waited for.
    constexpr auto Patience = std::chrono::seconds(2);
    constexpr auto Step = std::chrono::milliseconds(20);
    const auto until = std::chrono::steady_clock::now() + Patience;
    for (;;) {
        bool listening = false;
        if (sendRequest(folder, RaiseRequest, &listening))
            return true;
        if (listening || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(Step);
    }
}

bool InstanceLock::windowListens(const QString& folder) {
    bool listening = false;
    sendRequest(folder, ProbeRequest, &listening);
    return listening;
}

} // namespace ruz::platform
