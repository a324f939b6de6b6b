// ruz-tool mirrors, run as shard staff run it, against real servers on loopback: a mirror that
// holds the folder as it is, one with stale files (another archive of the same name and size, a
// CRC file of another size), one that lacks a file, one that serves an HTML page for every
// name, and one that drops every connection.
#include "core/mirror_list.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <sys/socket.h>

using namespace ruz;
using ruz::test::HttpTestServer;
using ruz::test::ProgramRun;
using ruz::test::RawHttpServer;
using ruz::test::runRuzTool;
using ruz::test::writeBytes;

namespace {

// Five loopback servers. fine holds the folder as it is, stale holds altered copies, missing lacks
// v2.3.crc, html answers every name with a page, and dead drops each connection.
class ToolMirrors : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString download;
    QList<QPair<QString, QByteArray>> files;
    HttpTestServer fine, stale, missing, html;
    // The handler shuts the socket down both ways without writing a reply.
    RawHttpServer dead{
        [](const std::string&, int fd, const std::atomic<bool>&) { ::shutdown(fd, SHUT_RDWR); }};

    void SetUp() override {
        download = root.filePath("download") + "/";
        QDir().mkpath(download);
        // Written into the download folder and served from each mirror at "/" plus the name.
        files = {{"CRC32liste.txt", "2.3|v2.3.crc|1|||2.3|\r\n"},
                 {"v2.3.crc", "Skills.mul|1|2|\r\n"},
                 {"patch-2.3", test::patternBytes(600000)}};
        for (const auto& [name, bytes] : files)
            writeBytes(download + name, bytes);
        for (const auto& [name, bytes] : files) {
            const std::string path = (u'/' + name).toStdString();
            fine.setFile(path, bytes);
            // html answers every file name with the same page.
            html.setFile(path, QByteArray("<html><body>Willkommen</body></html>"));
            // missing serves every file but v2.3.crc.
            if (name != u"v2.3.crc")
                missing.setFile(path, bytes);
            QByteArray other = bytes;
            // Same size with one flipped bit, so only a content hash can show it stale.
            if (name == u"patch-2.3")
                other[400000] = char(other[400000] ^ 1); // another archive of the same size
            else if (name == u"v2.3.crc")
                other.append("Map0.mul|3|4|\r\n");
            // CRC32liste.txt goes unchanged to stale, because neither branch alters it.
            stale.setFile(path, other);
        }
    }

    // Puts the mirror list into the folder and onto every mirror that holds the folder's files.
    void writeList(const QByteArray& list) {
        // With the list added the folder holds four files, the count every mirror line reports.
        writeBytes(download + MirrorListFile, list);
        const std::string path = (u'/' + MirrorListFile).toStdString();
        for (HttpTestServer* s : {&fine, &stale, &missing})
            s->setFile(path, list);
        html.setFile(path, QByteArray("<html><body>Willkommen</body></html>"));
    }

    // Output and error text joined, for failure messages.
    static QString text(const ProgramRun& run) {
        return QString::fromLocal8Bit(run.out) + QString::fromLocal8Bit(run.err);
    }
};

} // namespace

TEST_F(ToolMirrors, NamesWhatEachMirrorLacksAndFailsWhenAnyIsNotFine) {
    writeList(("# Spiegel\r\n" + fine.baseUrl() + "\r\n" + stale.baseUrl() + "\r\n" +
               missing.baseUrl() + "\r\n" + html.baseUrl() + "\r\n" + dead.baseUrl() + "\r\n")
                  .toLatin1());
    const ProgramRun run = runRuzTool({"mirrors", download});
    EXPECT_EQ(run.exitCode, 1) << text(run).toStdString();
    const QStringList lines = QString::fromLocal8Bit(run.out).split('\n', Qt::SkipEmptyParts);

    // Finds the first line that starts with the URL and ": ", then gathers the lines after it that
    // are indented by two spaces, with their spaces collapsed. It returns an empty list if no line
    // matches.
    auto block = [&](const QString& base) {
        QStringList out;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(base + ": ")) {
                out.append(lines[i]);
                while (++i < lines.size() && lines[i].startsWith("  "))
                    out.append(lines[i].simplified());
                break;
            }
        return out;
    };

    const QStringList f = block(fine.baseUrl());
    ASSERT_EQ(f.size(), 1) << text(run).toStdString();
    EXPECT_TRUE(f[0].startsWith(fine.baseUrl() + ": fine (4 files), first answer after "))
        << f[0].toStdString();

    const QStringList s = block(stale.baseUrl());
    ASSERT_EQ(s.size(), 3) << text(run).toStdString();
    EXPECT_TRUE(s[0].startsWith(stale.baseUrl() + ": NOT FINE: 0 missing, 2 stale of 4 files"));
    EXPECT_EQ(s[1], "stale patch-2.3 (SHA-256 differs)");
    EXPECT_EQ(s[2], "stale v2.3.crc (17 bytes here, 32 on the mirror)");

    const QStringList m = block(missing.baseUrl());
    ASSERT_EQ(m.size(), 2) << text(run).toStdString();
    EXPECT_TRUE(m[0].startsWith(missing.baseUrl() + ": NOT FINE: 1 missing, 0 stale of 4 files"));
    EXPECT_EQ(m[1], "missing v2.3.crc");

    const QStringList h = block(html.baseUrl());
    // One header line and one line per file: the page answers every name, so none is missing and
    // all four are stale.
    ASSERT_EQ(h.size(), 5) << text(run).toStdString();
    EXPECT_TRUE(h[0].startsWith(html.baseUrl() + ": NOT FINE: 0 missing, 4 stale of 4 files"));

    const QStringList d = block(dead.baseUrl());
    ASSERT_EQ(d.size(), 1) << text(run).toStdString();
    EXPECT_TRUE(d[0].startsWith(dead.baseUrl() + ": NOT FINE: does not answer"));

    // Only what was asked for is fetched whole: the stale CRC file's size already differs.
    int gets = 0;
    // Counts GET requests for the stale CRC file; patch-2.3 has the same size and must be fetched
    // to compare hashes.
    for (const auto& r : stale.requests())
        gets += r.method == "GET" && r.path == "/v2.3.crc";
    EXPECT_EQ(gets, 0);
}

TEST_F(ToolMirrors, MirrorsNamedOnTheCommandLineAreCheckedInsteadOfTheList) {
    // The first listed URL lacks its trailing "/", and the second is the stale mirror.
    writeList(("http://127.0.0.1:1/nirgends\r\n" + stale.baseUrl() + "\r\n").toLatin1());
    // The list's own file is part of the folder; the fine mirror holds it too.
    fine.setFile((u'/' + MirrorListFile).toStdString(), test::readBytes(download + MirrorListFile));

    // A mirror on the command line replaces the list, so the stale mirror never appears and the
    // faulty first list line does not fail the run.
    const ProgramRun good = runRuzTool({"mirrors", download, fine.baseUrl()});
    EXPECT_EQ(good.exitCode, 0) << text(good).toStdString();
    EXPECT_FALSE(text(good).contains(stale.baseUrl()));

    // Without a mirror argument the list is read, and its fault opens stdout as file name, line
    // number and reason, with exit 1.
    const ProgramRun listed = runRuzTool({"mirrors", download});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(QString::fromLocal8Bit(listed.out)
                    .startsWith("RUZivoduvSpiegel.txt:1: does not end with \"/\"\n"))
        << text(listed).toStdString();
}

TEST_F(ToolMirrors, RefusesWrongArguments) {
    struct Case {
        QStringList args;
        const char* says;
    };
    // Each wrong call ends with exit 2 and a message: no folder, a folder that does not exist, a
    // folder without the mirror list, a URL with user and password, or a scheme other than http or
    // https.
    const Case cases[] = {
        {{"mirrors"}, "usage"},
        {{"mirrors", root.filePath("nirgends")}, "usage"},
        {{"mirrors", download}, "holds no RUZivoduvSpiegel.txt"},
        {{"mirrors", download, "http://user:pw@127.0.0.1/"}, "holds a user name or password"},
        {{"mirrors", download, "ftp://127.0.0.1/"}, "is not http or https"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runRuzTool(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(text(run).contains(c.says)) << text(run).toStdString();
    }
    // A list holding only a comment line names no mirror, which also gives exit 2.
    writeList("# alle Spiegel abgeschaltet\r\n");
    EXPECT_EQ(runRuzTool({"mirrors", download}).exitCode, 2);
}

// The demo with two mirrors: each a copy of the signed download folder, named in the signed list.
TEST(ToolMirrorsDemo, TheDemoWritesSignedMirrorsThatTheCheckFindsFine) {
    QTemporaryDir root;
    const QString shard = root.filePath("shard") + "/";
    const QString program = test::standInProgram(QStringLiteral(RUZ_TOOL_PATH),
                                                 root.filePath("program")); // never run
    // Two mirrors on port 8471 are listed as 8471 and 8472, one port each, counting up.
    const ProgramRun demo =
        runRuzTool({"demo", shard, "--mirrors", "2", "--mirror-port", "8471", "--launcher", program,
                    "--patcher", program, "--client", program});
    ASSERT_EQ(demo.exitCode, 0) << demo.err.constData();

    EXPECT_EQ(test::readBytes(shard + "download/" + MirrorListFile),
              "# Spiegel des Demo-Shards (scripts/demo.sh bedient sie)\r\n"
              "http://127.0.0.1:8471/\r\nhttp://127.0.0.1:8472/\r\n");
    EXPECT_TRUE(test::readBytes(shard + "download/RUZivoduvFreigabe.lst")
                    .contains(" RUZivoduvSpiegel.txt\r\n"))
        << "the signed release list covers the mirror list";
    // Exactly two mirror folders are made.
    EXPECT_FALSE(QFileInfo::exists(shard + "mirror3"));

    // Served from their own folders, both mirrors hold the download folder and its store exactly.
    HttpTestServer one, two;
    const std::vector<std::pair<HttpTestServer*, QString>> mirrors{{&one, shard + "mirror1/"},
                                                                   {&two, shard + "mirror2/"}};
    // Each server serves the top-level files of its folder and of its RUZivoduvSpeicher folder, at
    // "/name" or "/RUZivoduvSpeicher/name".
    for (const auto& [server, folder] : mirrors)
        for (const QString& sub : {QString(), QStringLiteral("RUZivoduvSpeicher/")})
            for (const QString& name : QDir(folder + sub).entryList(QDir::Files))
                server->setFile(('/' + sub + name).toStdString(),
                                test::readBytes(folder + sub + name));
    // Both mirrors are checked against the demo's own download folder, which must give exit 0.
    const ProgramRun check =
        runRuzTool({"mirrors", shard + "download", one.baseUrl(), two.baseUrl()});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();

    // They hold the file store too.
    const QString store = shard + "download/RUZivoduvSpeicher/";
    const QStringList stored = QDir(store).entryList(QDir::Files);
    ASSERT_FALSE(stored.isEmpty());
    // Each mirror's store must hold the same file names as the download store, byte for byte.
    for (const auto& [server, folder] : mirrors) {
        EXPECT_EQ(QDir(folder + "RUZivoduvSpeicher").entryList(QDir::Files), stored);
        for (const QString& name : stored)
            EXPECT_EQ(test::readBytes(folder + "RUZivoduvSpeicher/" + name),
                      test::readBytes(store + name))
                << name.toStdString();
    }
}
