// One launcher per launcher folder. The lock is the kernel's advisory lock (flock) on the folder
// itself: it leaves no file behind, and the kernel drops it when the process that holds it ends,
// however it ends, so a killed launcher never blocks the next start. Child processes (the patch
// tool, the game client) do not inherit it.
//
// The window that holds the lock also listens on a local socket named after the folder, so that a
// second start can ask it to come to the front. The socket lies in a folder only its user may
// enter (in the session's runtime folder), and each side checks that the other is the same user:
// no other user can take the name or send requests. A later start never waits for the window: a
// window that hangs is one that does not answer.
//
// Runs on the user-interface thread. Errors: none are thrown; acquire() tells by its result.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace ruz::platform {

class InstanceLock {
public:
    // The lock on `folder`, or nothing when another process holds it (or the folder cannot be
    // opened: then nothing can be updated there either, and the caller reports what it finds).
    // A window listens for later starts from the moment it holds the lock (requests before
    // listenForRaise are kept for it); `ruz-tool update` does not.
    enum class Raise { Listen, Ignore };
    static std::unique_ptr<InstanceLock> acquire(const QString& folder,
                                                 Raise raise = Raise::Ignore);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Runs `onRaise` whenever a later start on the same folder asks for the window (at once for
    // a request that came before), and listens if it did not yet.
    void listenForRaise(std::function<void()> onRaise);

    // Asks the window that holds the lock on `folder` to come to the front; false when no window
    // listens there (the lock is held by `ruz-tool update`, or by no one any more). A window that
    // has just taken the lock and does not listen yet is asked again for up to two seconds.
    static bool askToRaise(const QString& folder);

    // Whether a window of this user holds the folder (answering or not), without asking it to come
    // to the front: false when the lock is held by `ruz-tool update` or no one.
    static bool windowListens(const QString& folder);

private:
    InstanceLock(int folderFd, QString folder);
    void listen();
    void acceptRaise();

    int folderFd_ = -1;
    int listenFd_ = -1;
    QString folder_;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> onRaise_;
    bool raiseWaiting_ = false;
};

} // namespace ruz::platform
