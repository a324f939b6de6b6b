// The file-system service's writes and removals: links are removed as links, never followed, and
// a full disk is told to the player as a full disk in a named folder.
#include "platform/error.h"
#include "platform/files.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ruz;
using test::readBytes;
using test::writeBytes;

TEST(Files, RemovalsAndNewFilesNeverFollowALink) {
    QTemporaryDir launcher, elsewhere;
    const QString dir = launcher.path() + u'/';
    const QString outside = elsewhere.path() + u'/';
    writeBytes(outside + "a.dat", "bleibt");
    writeBytes(outside + "inner/b.dat", "bleibt auch");

    // A folder of ours that is a link: removing it removes the link, and the folder made in its
    // place is a real one.
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir + "Teildownloads"));
    EXPECT_TRUE(platform::removePath(dir + "Teildownloads/"));
    EXPECT_FALSE(QFileInfo::exists(dir + "Teildownloads"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir + "Teildownloads"));
    platform::makeRealFolder(dir + "Teildownloads/");
    EXPECT_TRUE(QFileInfo(dir + "Teildownloads").isDir());
    EXPECT_FALSE(QFileInfo(dir + "Teildownloads").isSymLink());

    // A real folder holding a link to a folder elsewhere: the whole folder goes, the link's
    // target stays.
    ASSERT_TRUE(QFile::link(outside + "inner", dir + "Teildownloads/innen"));
    writeBytes(dir + "Teildownloads/x.teil", "x");
    EXPECT_TRUE(platform::removePath(dir + "Teildownloads"));
    EXPECT_FALSE(QFileInfo::exists(dir + "Teildownloads"));

    // A link at a file's name: a fresh file replaces the link; an own file is not opened
    // through it; writing in place removes the link first.
    ASSERT_TRUE(QFile::link(outside + "a.dat", dir + "patch.zip"));
    EXPECT_EQ(platform::openOwnFile(dir + "patch.zip"), -1);
    const int fresh = platform::createFreshFile(dir + "patch.zip");
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(::write(fresh, "neu", 3), 3);
    ::close(fresh);
    EXPECT_EQ(readBytes(dir + "patch.zip"), "neu");
    ASSERT_TRUE(QFile::link(outside + "a.dat", dir + "art.mul"));
    const int inPlace = platform::openForWriting(dir + "art.mul");
    ASSERT_GE(inPlace, 0);
    ::close(inPlace);
    EXPECT_FALSE(QFileInfo(dir + "art.mul").isSymLink());

    // A second name of a file elsewhere is not taken for a partial download of ours.
    ASSERT_EQ(::link(QFile::encodeName(outside + "a.dat").constData(),
                     QFile::encodeName(dir + "teil").constData()),
              0);
    EXPECT_EQ(platform::openOwnFile(dir + "teil"), -1);

    EXPECT_EQ(readBytes(outside + "a.dat"), "bleibt");
    EXPECT_EQ(readBytes(outside + "inner/b.dat"), "bleibt auch");
}

// The disk is full when a file is written (played by a file-size limit in a child process): the
// player's message says so and names the folder, not only the file that could not be written.
TEST(Files, AFullDiskIsToldAsAFullDiskNamingTheFolder) {
    QTemporaryDir launcher;
    const QString log = launcher.path() + "/Errorlog.dat";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QByteArray message = "(nothing failed)";
        try {
            platform::writeFileAtomically(log, QByteArray(4096, 'x'));
        } catch (const Error& e) {
            message = e.message().toUtf8();
        }
        (void)!::write(pipeFds[1], message.constData(), static_cast<size_t>(message.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(QString::fromUtf8(message),
              "Die Festplatte ist voll: im Ordner \"" + launcher.path() +
                  "\" ist kein Platz mehr für \"Errorlog.dat\". Bitte schaffe dort Platz und "
                  "versuche es erneut.");
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_TRUE(QDir(launcher.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "the half-written file under its fresh name is gone";
}
