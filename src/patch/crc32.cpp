#include "patch/crc32.h"

#include "platform/error.h"
#include "platform/paths.h"

#include <QFile>

#include <isa-l/crc.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ruz::patch {

namespace {

// Reads are large so that the kernel's copy, not the number of calls, sets the pace. Files from
// SharedSize up are cut into segments that the caller's thread and a helper thread fold side by
// side (see SharedFold).
constexpr std::size_t PieceSize = 256 * 1024;
constexpr unsigned PieceCount = 2; // one for the caller's thread, one for the helper
constexpr qint64 SegmentSize = 4 * 1024 * 1024;
constexpr qint64 SharedSize = 2 * SegmentSize;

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

// Reads into buffer at offset; with nowait only what the page cache already holds. Returns the
// bytes read (0 at the end of the file), or -1 with errno set.
qint64 readAt(int fd, unsigned char* buffer, std::size_t size, qint64 offset, bool nowait) {
    iovec span{buffer, size};
    for (;;) {
        const ssize_t n = ::preadv2(fd, &span, 1, offset, nowait ? RWF_NOWAIT : 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// A long file is cut into segments of SegmentSize; the last one runs on to the end of the file,
// whatever fstat said. The caller's thread and one helper take the segments in order, each
// reading its segment into its own buffer and folding it there, so that neither core folds bytes
// that the other core's copy has just written, and the two copies run side by side. The segment
// values are joined with crc::combine at the end.
//
// The helper reads only what the page cache already holds (RWF_NOWAIT) and stops at the first
// byte it would have to wait for, or at any error. The caller then finishes the helper's segments
// in order after its own, so a file that has to come from disk is still read by one thread, front
// to back but for one step back, and an error is always met and reported by the caller.
class SharedFold {
public:
    SharedFold(int fd, qint64 size, PiecesLease& pieces)
        : fd_(fd), pieces_(pieces),
          segments_(static_cast<std::size_t>((size + SegmentSize - 1) / SegmentSize)) {}
    ~SharedFold() { stopHelper(); }
    SharedFold(const SharedFold&) = delete;
    SharedFold& operator=(const SharedFold&) = delete;

    quint32 run(const QString& path, ProgressSchedule& schedule) {
        startHelper();
        quint64 helperSeen = 0;
        const auto advance = [&](qint64 n) {
            const quint64 helperNow = helperBytes_.load(std::memory_order_relaxed);
            schedule.advance(static_cast<quint64>(n) + (helperNow - helperSeen));
            helperSeen = helperNow;
        };
        // The first segment is always the caller's, so that it reads (and calls progress) from
        // the start of the file however fast the helper gets going.
        if (!foldSegment(0, pieces_.piece(0), false, advance))
            throwReadError(path, errno);
        for (std::size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < segments_.size();)
            if (!foldSegment(k, pieces_.piece(0), false, advance))
                throwReadError(path, errno);
        if (helper_.joinable())
            helper_.join(); // the helper ends with its segment; then its records are ours to read
        // whatever the helper left over, in order
        for (std::size_t k = 0; k < segments_.size(); ++k)
            if (!segments_[k].finished && !foldSegment(k, pieces_.piece(0), false, advance))
                throwReadError(path, errno);
        quint32 whole = 0;
        for (const Segment& s : segments_)
            whole = crc::combine(whole, ~s.running, static_cast<quint64>(s.done));
        return whole;
    }

private:
    struct Segment {
        quint32 running = 0xFFFFFFFFu;
        qint64 done = 0;
        bool finished = false;
    };

    // Folds on from where segment k stopped. False when a read failed (errno set) or, for the
    // helper, would have had to wait or was told to stop.
    template <class Advance>
    bool foldSegment(std::size_t k, unsigned char* buffer, bool helper, Advance&& advance) {
        Segment& s = segments_[k];
        const qint64 start = static_cast<qint64>(k) * SegmentSize;
        const bool last = k + 1 == segments_.size();
        while (last || s.done < SegmentSize) {
            if (helper && stop_.load(std::memory_order_relaxed))
                return false;
            const std::size_t want =
                last ? PieceSize
                     : static_cast<std::size_t>(std::min<qint64>(PieceSize, SegmentSize - s.done));
            const qint64 n = readAt(fd_, buffer, want, start + s.done, helper);
            if (n < 0)
                return false;
            if (n == 0)
                break; // the file ends here, perhaps earlier than it did at the start
            s.running = crc::update(s.running, buffer, static_cast<std::size_t>(n));
            s.done += n;
            advance(n);
        }
        s.finished = true;
        return true;
    }

    void startHelper() {
        if (std::thread::hardware_concurrency() < 2)
            return;
        try {
            helper_ = std::thread([this] {
                const auto count = [this](qint64 n) {
                    helperBytes_.fetch_add(static_cast<quint64>(n), std::memory_order_relaxed);
                };
                for (std::size_t k;
                     (k = next_.fetch_add(1, std::memory_order_relaxed)) < segments_.size();)
                    if (!foldSegment(k, pieces_.piece(1), true, count))
                        return;
            });
        } catch (const std::system_error&) {
            // no thread to be had: the caller folds every segment
        }
    }

    // when the caller leaves early, with an error or a progress handler's exception
    void stopHelper() {
        if (!helper_.joinable())
            return;
        stop_.store(true, std::memory_order_relaxed);
        helper_.join();
    }

    int fd_;
    PiecesLease& pieces_;
    std::vector<Segment> segments_;
    std::atomic<std::size_t> next_{1}; // the next segment to take; the first is the caller's
    std::atomic<quint64> helperBytes_{0};
    std::atomic<bool> stop_{false};
    std::thread helper_;
};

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
    if (S_ISREG(st.st_mode) && st.st_size >= SharedSize) {
        SharedFold fold(fd.get(), st.st_size, pieces);
        return fold.run(path, schedule);
    }
    return ~foldOnThisThread(path, fd.get(), pieces, schedule);
}

void Crc32::update(const void* data, std::size_t count) {
    running_ = crc::update(running_, data, count);
}

namespace crc {

quint32 update(quint32 crc, const void* data, std::size_t count) {
    // ISA-L takes and gives finished values.
    return ~crc32_gzip_refl(~crc, static_cast<const unsigned char*>(data), count);
}

quint32 combine(quint32 first, quint32 second, quint64 secondLength) {
    return static_cast<quint32>(
        crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}

} // namespace crc

} // namespace ruz::patch
