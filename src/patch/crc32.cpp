#include "patch/crc32.h"

#include "platform/error.h"
#include "platform/paths.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruz::patch {

namespace {

// Reads are large so that the kernel's copy, not the number of calls, sets the pace; files above
// ReadAheadSize are read by a helper thread up to PieceCount pieces ahead of the fold, so reading
// and folding overlap. The helper only reads; the fold and the progress calls stay on the caller's
// thread.
constexpr std::size_t PieceSize = 256 * 1024;
constexpr unsigned PieceCount = 4;
constexpr qint64 ReadAheadSize = 8 * 1024 * 1024;

struct alignas(4096) Pieces {
    unsigned char bytes[PieceCount][PieceSize];
};

// The read buffers are static, allocated once. A nested call (from a message handler that runs
// inside a progress call) or a call on another thread gets buffers of its own.
Pieces sharedPieces;
std::atomic_flag sharedPiecesInUse;

class PiecesLease {
public:
    PiecesLease() {
        if (!sharedPiecesInUse.test_and_set(std::memory_order_acquire)) {
            pieces_ = &sharedPieces;
        } else {
            own_ = std::make_unique<Pieces>();
            pieces_ = own_.get();
        }
    }
    ~PiecesLease() {
        if (!own_)
            sharedPiecesInUse.clear(std::memory_order_release);
    }
    PiecesLease(const PiecesLease&) = delete;
    PiecesLease& operator=(const PiecesLease&) = delete;

    unsigned char* piece(unsigned i) { return pieces_->bytes[i % PieceCount]; }

private:
    Pieces* pieces_ = nullptr;
    std::unique_ptr<Pieces> own_;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString systemMessage(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void throwReadError(const QString& path, int err) {
    throw Error(
        QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2").arg(path, systemMessage(err)));
}

// Fills the buffer unless the file ends first. Returns the bytes read, or -1 with errno set.
qint64 readPiece(int fd, unsigned char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<qint64>(got);
}

// Calls progress after about every interval bytes.
class ProgressSchedule {
public:
    ProgressSchedule(const CrcProgress& progress, quint64 interval)
        : progress_(progress), interval_(interval ? interval : 1), next_(interval_) {}
    void advance(quint64 bytes) {
        done_ += bytes;
        if (progress_ && done_ >= next_) {
            next_ = done_ + interval_;
            progress_(done_);
        }
    }

private:
    const CrcProgress& progress_;
    quint64 interval_;
    quint64 next_;
    quint64 done_ = 0;
};

quint32 foldOnThisThread(const QString& path, int fd, PiecesLease& pieces,
                         ProgressSchedule& schedule) {
    quint32 crc = 0xFFFFFFFFu;
    unsigned char* buffer = pieces.piece(0);
    for (;;) {
        const qint64 n = readPiece(fd, buffer, PieceSize);
        if (n < 0)
            throwReadError(path, errno);
        crc = crc::update(crc, buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < PieceSize)
            return crc;
        schedule.advance(static_cast<quint64>(n));
    }
}

// The helper thread fills piece k (mod PieceCount) once the fold has taken piece k-PieceCount,
// then publishes it by raising `produced`; the fold frees it by raising `consumed`. A piece
// shorter than PieceSize ends the file; a failed read ends it with the error.
class ReadAhead {
public:
    ReadAhead(int fd, PiecesLease& pieces) : fd_(fd), pieces_(pieces) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // no thread to be had: the caller reads on its own
        }
    }
    ~ReadAhead() {
        if (!started())
            return;
        stop_.store(true, std::memory_order_release);
        consumed_.fetch_add(PieceCount, std::memory_order_release); // wakes a waiting reader
        consumed_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool started() const { return thread_.joinable(); }

    struct Piece {
        const unsigned char* data;
        qint64 size; // -1: the read failed with error
        int error;
    };

    Piece take(quint32 k) {
        produced_.wait(k, std::memory_order_acquire);
        const unsigned slot = k % PieceCount;
        return {pieces_.piece(slot), sizes_[slot], errors_[slot]};
    }
    void release(quint32 k) {
        consumed_.store(k + 1, std::memory_order_release);
        consumed_.notify_one();
    }

private:
    void run() {
        for (quint32 k = 0;; ++k) {
            for (;;) {
                const quint32 c = consumed_.load(std::memory_order_acquire);
                if (stop_.load(std::memory_order_acquire))
                    return;
                if (k - c < PieceCount)
                    break;
                consumed_.wait(c, std::memory_order_acquire);
            }
            const unsigned slot = k % PieceCount;
            const qint64 n = readPiece(fd_, pieces_.piece(slot), PieceSize);
            sizes_[slot] = n;
            errors_[slot] = n < 0 ? errno : 0;
            produced_.store(k + 1, std::memory_order_release);
            produced_.notify_one();
            if (n < 0 || static_cast<std::size_t>(n) < PieceSize)
                return;
        }
    }

    int fd_;
    PiecesLease& pieces_;
    qint64 sizes_[PieceCount] = {};
    int errors_[PieceCount] = {};
    std::atomic<quint32> produced_{0};
    std::atomic<quint32> consumed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

quint32 foldWithReadAhead(const QString& path, int fd, PiecesLease& pieces,
                          ProgressSchedule& schedule) {
    ReadAhead reader(fd, pieces);
    if (!reader.started())
        return foldOnThisThread(path, fd, pieces, schedule);
    quint32 crc = 0xFFFFFFFFu;
    for (quint32 k = 0;; ++k) {
        const ReadAhead::Piece piece = reader.take(k);
        if (piece.size < 0)
            throwReadError(path, piece.error);
        crc = crc::update(crc, piece.data, static_cast<std::size_t>(piece.size));
        reader.release(k);
        if (static_cast<std::size_t>(piece.size) < PieceSize)
            return crc;
        schedule.advance(static_cast<quint64>(piece.size));
    }
}

} // namespace

quint32 UpdateCRC32(quint32 crc, const void* data, quint16 count) {
    return crc::update(crc, data, count);
}

quint32 FileCRC32(const QString& path) {
    return FileCRC32(path, CrcProgress());
}

quint32 FileCRC32(const QString& path, const CrcProgress& progress, quint64 interval) {
    const QString real = platform::resolveCase(path);
    const FileDescriptor fd(::open(QFile::encodeName(real).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error(QStringLiteral("Datei \"%1\" kann nicht geöffnet werden: %2")
                        .arg(path, systemMessage(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwReadError(path, errno);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    PiecesLease pieces;
    ProgressSchedule schedule(progress, interval);
    const quint32 running = S_ISREG(st.st_mode) && st.st_size > ReadAheadSize
                                ? foldWithReadAhead(path, fd.get(), pieces, schedule)
                                : foldOnThisThread(path, fd.get(), pieces, schedule);
    return ~running;
}

void Crc32::update(const void* data, std::size_t count) {
    running_ = crc::update(running_, data, count);
}

} // namespace ruz::patch
