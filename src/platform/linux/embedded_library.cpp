/*
 * Loads a shared library from bytes held in memory and returns the address of one named symbol.
 * The bytes are written to an anonymous memory file, which is then sealed and opened by the
 * dynamic loader through its /proc path. Any failure throws an Error naming the library.
 */
#include "platform/embedded_library.h"

#include "platform/error.h"
#include "platform/linux/unique_fd.h"

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

[[noreturn]] void loadFailure(const char* name, const QString& why) {
    throw Error(QStringLiteral("Die Programmbibliothek %1 kann nicht geladen werden: %2")
                    .arg(QString::fromUtf8(name), why));
}

} // namespace

// The bytes go into a sealed anonymous memory file, which the loader opens through /proc.
void* loadEmbeddedLibrary(QByteArrayView image, const char* name, const char* entry) {
    const Fd file(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (file.get() < 0)
        loadFailure(name, QString::fromLocal8Bit(std::strerror(errno)));
    const char* data = image.data();
    qsizetype left = image.size();
    // The loop handles partial writes and interrupted writes; a write of zero bytes counts as a
    // failure.
    while (left > 0) {
        const ssize_t n = ::write(file.get(), data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            loadFailure(name, QString::fromLocal8Bit(std::strerror(errno)));
        data += n;
        left -= n;
    }
    // After sealing, neither the size nor the content can change, and no seals can be added or
    // removed.
    if (fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
        0)
        loadFailure(name, QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(file.get());
    // RTLD_NOW resolves every symbol here, so a missing dependency fails now. RTLD_LOCAL keeps the
    // library's symbols out of the global namespace.
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        loadFailure(name, QString::fromLocal8Bit(dlerror()));
    // The handle is not kept, so the library stays loaded. The mapping remains valid after the Fd
    // closes the memory file.
    void* symbol = dlsym(library, entry);
    if (!symbol)
        loadFailure(name, QString::fromLocal8Bit(dlerror()));
    return symbol;
}

} // namespace ruz::platform
