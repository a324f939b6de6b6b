// The mirror list RUZivoduvSpiegel.txt: which lines name a usable mirror, what is said about the
// others, and which of the three lists (download folder, beside the launcher, built in) is used.
#include "core/mirror_list.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;

namespace {

struct UrlCase {
    const char* url;
    const char* problemStart; // "" when the URL is usable
};

const UrlCase UrlCases[] = {
    {"http://mirror1.theqm.example/downloads/dididorid_neu/", ""},
    {"https://cdn.example.net/ruz/", ""},
    {"http://127.0.0.1:8080/", ""},
    {"HTTP://Mirror.Example/a%20b/", ""},
    {"ftp://mirror.example/ruz/", "is not http or https"},
    {"file:///srv/ruz/", "is not http or https"},
    {"mirror.example/ruz/", "is not a URL"},
    {"http://mirror.example/ruz", "does not end with \"/\""},
    {"http://mirror.example", "does not end with \"/\""},
    {"http://staff:secret@mirror.example/ruz/", "holds a user name or password"},
    {"https://staff@mirror.example/ruz/", "holds a user name or password"},
    {"http://mirror.example/ruz/?token=1/", "has a query"},
    {"http://mirror.example/ruz/#top/", "has a fragment"},
    {"http://mirror.example/ruz ordner/", "holds a blank"},
    {"http://spiegel.example/über/", "holds a blank or a character outside ASCII"},
    {"http:///ruz/", ""}, // checked below: no host, whichever words say so
};

} // namespace

TEST(MirrorList, SaysWhatIsWrongWithEachKindOfBadUrl) {
    for (const UrlCase& c : UrlCases) {
        const QString problem = mirrorUrlProblem(QString::fromUtf8(c.url));
        if (QString::fromUtf8(c.url) == u"http:///ruz/") {
            EXPECT_FALSE(problem.isEmpty()) << "a URL without a host";
            continue;
        }
        if (*c.problemStart == 0)
            EXPECT_TRUE(problem.isEmpty()) << c.url << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.startsWith(QString::fromUtf8(c.problemStart)))
                << c.url << ": " << problem.toStdString();
    }
}

TEST(MirrorList, ReadsAWindowsFileWithCommentsAndReportsBadLinesByNumber) {
    // As staff write it on Windows: CR LF, a Windows-1252 umlaut in a comment, blank lines.
    const QByteArray file = "# Spiegel des Shards (Gr\xfc\xdf"
                            "e an alle)\r\n"
                            "http://mirror1.example/ruz/\r\n"
                            "\r\n"
                            "  https://cdn.example.net/ruz/  \r\n"
                            "http://mirror2.example/ruz\r\n"
                            "http://mirror1.example/ruz/\r\n"
                            "http://alt.example/ruz/ # abgeschaltet\r\n"
                            "ftp://mirror3.example/ruz/\r\n";
    const MirrorList list = readMirrorList(platform::splitLines(platform::decodeText(file)));
    EXPECT_EQ(list.mirrors,
              QStringList({"http://mirror1.example/ruz/", "https://cdn.example.net/ruz/"}));
    ASSERT_EQ(list.problems.size(), 2);
    EXPECT_EQ(list.problems[0].line, 5);
    EXPECT_EQ(list.problems[0].problem, QString("does not end with \"/\""));
    EXPECT_EQ(list.problems[1].line, 8);
    EXPECT_EQ(list.problems[1].problem, QString("is not http or https"));

    // LF alone reads the same.
    QByteArray lf = file;
    lf.replace("\r\n", "\n");
    const MirrorList same = readMirrorList(platform::splitLines(platform::decodeText(lf)));
    EXPECT_EQ(same.mirrors, list.mirrors);
    EXPECT_EQ(same.problems.size(), 2);
}

// A list of hundreds of mirrors is used up to its first MostMirrors; the rest is reported line by
// line, and the list in use holds no more.
TEST(MirrorList, OnlyTheFirstTenMirrorsOfALongListAreUsed) {
    QStringList lines{QStringLiteral("# dreihundert Spiegel")};
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("http://127.0.0.%1:8080/ruz/").arg(i % 250 + 1) +
                     (i > 250 ? QStringLiteral("b/") : QString());
    const MirrorList list = readMirrorList(lines);
    ASSERT_EQ(list.mirrors.size(), MostMirrors);
    EXPECT_EQ(list.mirrors.first(), QStringLiteral("http://127.0.0.2:8080/ruz/"));
    EXPECT_EQ(list.mirrors.last(), QStringLiteral("http://127.0.0.11:8080/ruz/"));
    ASSERT_EQ(list.problems.size(), 300 - MostMirrors);
    EXPECT_EQ(list.problems.first().line, MostMirrors + 2);
    EXPECT_EQ(list.problems.first().problem,
              QStringLiteral("is not used: only the first 10 mirrors are"));
    EXPECT_EQ(mirrorsInUse(lines, std::nullopt, {}, QStringLiteral("http://main.example/")).size(),
              MostMirrors);
}

TEST(MirrorList, TheFirstListThatExistsIsTheOneInUse) {
    const QString base = "http://download.example/ruz/";
    const QStringList folder{"http://a.example/", base, "bad"};
    const QStringList launcher{"http://b.example/"};
    const QString builtIn = " http://c.example/\thttp://d.example/  http://c.example/ ";
    struct Case {
        std::optional<QStringList> folder, launcher;
        QString builtIn;
        QStringList expected;
    };
    const Case cases[] = {
        {folder, launcher, builtIn, {"http://a.example/"}},
        {QStringList{"# keine Spiegel mehr"}, launcher, builtIn, {}},
        {std::nullopt, launcher, builtIn, {"http://b.example/"}},
        {std::nullopt, std::nullopt, builtIn, {"http://c.example/", "http://d.example/"}},
        {std::nullopt, std::nullopt, "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mirrorsInUse(c.folder, c.launcher, c.builtIn, base), c.expected)
            << c.expected.join(' ').toStdString();
}

TEST(MirrorList, TheListBesideTheLauncherIsReadWhenItIsThere) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    EXPECT_FALSE(launcherMirrorLines(folder).has_value());
    test::writeBytes(folder + MirrorListFile, "http://b.example/\r\n");
    ASSERT_TRUE(launcherMirrorLines(folder).has_value());
    EXPECT_EQ(mirrorsInUse(std::nullopt, launcherMirrorLines(folder), builtInMirrors(), ""),
              QStringList({"http://b.example/"}));
}
