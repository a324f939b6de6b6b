#include "platform/shell.h"
#include "platform/linux/unique_fd.h"

#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/wine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// argv / envp as C strings, built before fork so that the child only calls async-signal-safe
// functions.
class CStringArray {
public:
    explicit CStringArray(const QList<QByteArray>& items) : m_items(items) {
        for (QByteArray& item : m_items)
            m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char* const* get() { return m_pointers.data(); }

private:
    QList<QByteArray> m_items;
    std::vector<char*> m_pointers;
};

// The program file a relative or bare name stands for: in the working folder first (whatever its
// case), a bare name then on the PATH. Empty when there is none.
QString locateProgram(const QString& file, const QString& folder) {
    if (file.startsWith(DirSeparator))
        return fileExists(file) ? resolveCase(file) : QString();
    const QString base = folder.isEmpty() ? QDir::currentPath() : folder;
    const QString inFolder = withTrailingSeparator(base) + file;
    if (fileExists(inFolder))
        return resolveCase(inFolder);
    if (!file.contains(DirSeparator))
        return QStandardPaths::findExecutable(file);
    return {};
}

bool readAll(int fd, void* buffer, size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

QStringList splitWindowsCommandLine(const QString& commandLine) {
    QStringList items;
    const qsizetype size = commandLine.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < size && isBlank(commandLine[i]))
            ++i;
    };
    skipBlanks();
    if (i >= size)
        return items;

    // The program name: up to the closing quote, or up to a blank; backslashes are plain
    // characters here, as in the process creation.
    QString program;
    if (commandLine[i] == u'"') {
        ++i;
        while (i < size && commandLine[i] != u'"')
            program += commandLine[i++];
        if (i < size)
            ++i;
    }
    while (i < size && !isBlank(commandLine[i]))
        program += commandLine[i++];
    items.append(program);

    for (;;) {
        skipBlanks();
        if (i >= size)
            break;
        QString item;
        bool quoted = false;
        while (i < size && (quoted || !isBlank(commandLine[i]))) {
            const QChar c = commandLine[i];
            if (c == u'\\') {
                qsizetype n = 0;
                while (i < size && commandLine[i] == u'\\') {
                    ++n;
                    ++i;
                }
                if (i >= size || commandLine[i] != u'"') {
                    item += QString(n, u'\\');
                    continue;
                }
                const bool closesFolder =
                    quoted && n % 2 == 1 && (i + 1 >= size || isBlank(commandLine[i + 1]));
                if (closesFolder) { // "C:\UO\" : the folder with its backslash
                    item += QString(n, u'\\');
                    quoted = false;
                    ++i;
                    continue;
                }
                item += QString(n / 2, u'\\');
                if (n % 2 == 1) {
                    item += u'"';
                    ++i;
                }
                continue; // an even run: the quote is handled below
            }
            if (c == u'"') {
                if (quoted && i + 1 < size && commandLine[i + 1] == u'"') {
                    item += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            item += c;
            ++i;
        }
        items.append(item);
    }
    return items;
}

bool matchesWildcard(const QString& name, const QString& pattern) {
    const QString n = name.toCaseFolded();
    const QString p = pattern.toCaseFolded();
    // Greedy matching with backtracking to the last '*'.
    qsizetype ni = 0, pi = 0, starP = -1, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
            ++ni;
            ++pi;
        } else if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starN = ni;
        } else if (starP >= 0) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

bool deleteMatchingFiles(const QString& pattern, const QStringList& spared) {
    BusyCursor hourglass;
    const qsizetype cut = pattern.lastIndexOf(DirSeparator);
    const QString folder = cut < 0 ? QDir::currentPath() : resolveCase(pattern.left(cut + 1));
    const QString mask = pattern.mid(cut + 1);
    if (mask.isEmpty())
        return true;
    const QDir dir(folder);
    // Files and links to files, hidden ones too; broken links count as files (QDir::System).
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QList<QByteArray> matches;
    for (const QString& name : names) {
        if (matchesWildcard(name, mask) && !spared.contains(name, Qt::CaseInsensitive))
            matches.append(QFile::encodeName(dir.filePath(name)));
    }
    if (matches.isEmpty())
        return true;
    bool allGone = true;
    for (const QByteArray& path : std::as_const(matches)) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            allGone = false;
    }
    return allGone;
}

bool startDetachedProgram(const QString& file, const QString& params, const QString& folder,
                          int showCmd) {
    Q_UNUSED(showCmd) // every program opens in its normal window here
    if (file.isEmpty())
        return false;
    if (!folder.isEmpty() && !folderExists(folder))
        return false;
    const QString workFolder = folder.isEmpty() ? QString() : resolveCase(folder);
    const QString program = locateProgram(file, workFolder);
    if (program.isEmpty())
        return false;
    const ProgramInvocation run = programInvocation(program, splitWindowsCommandLine(params));

    QList<QByteArray> argv{QFile::encodeName(run.executable)};
    for (const QString& argument : run.arguments)
        argv.append(argument.toLocal8Bit());
    CStringArray cArgv(argv);
    const QByteArray executable = QFile::encodeName(run.executable);
    const QByteArray cwd = QFile::encodeName(workFolder);

    int statusPipe[2];
    if (::pipe2(statusPipe, O_CLOEXEC) != 0)
        return false;
    Fd statusRead(statusPipe[0]);
    Fd statusWrite(statusPipe[1]);

    // Double fork: the intermediate child starts a new session and ends at once, so the program
    // is adopted by init and leaves no zombie behind. The program reports a failed exec through
    // the status pipe; a successful exec closes it.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        int error = 0;
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            if (devNull != 0)
                ::close(devNull);
        }
        if (!cwd.isEmpty() && ::chdir(cwd.constData()) != 0)
            error = errno;
        if (error == 0) {
            ::execve(executable.constData(), cArgv.get(), environ);
            error = errno;
        }
        [[maybe_unused]] const ssize_t written = ::write(statusPipe[1], &error, sizeof error);
        ::_exit(127);
    }
    statusWrite.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    int error = 0;
    return !readAll(statusRead.get(), &error, sizeof error);
}

} // namespace ruz::platform
