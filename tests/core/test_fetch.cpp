// The one fetch, by each kind of result: over the shared fake downloads, real files in a temporary
// launcher folder, and the release guard with a key that refuses everything.
#include "core/fetch.h"

#include "support/fake_roles.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::FakeDownloads;
using ruz::test::writeBytes;

namespace {

const FetchTexts Texts{
    .missing = {"nicht da", "nicht da (Stufe)", false},
    .noAnswer = {"keine Antwort", "keine Antwort (Stufe)", true},
    .broken = {"abgebrochen", "abgebrochen (Stufe)", true},
    .notSaved = StageFailure{"nicht gespeichert", "nicht gespeichert (Stufe)", false},
    .stage = "Stufe",
    .cleanUpOnRefusal = true,
};

} // namespace

TEST(Fetch, EachResultCarriesTheStagesTextsForIt) {
    using Kind = FetchResult::Kind;
    using Reason = FetchResult::Reason;
    struct Case {
        const char* what;
        qint32 size;     // the size query's answer
        DownloadEnd end; // the download's
        bool written;    // whether the download leaves the file
        Kind kind;
        Reason reason;
        QString message; // empty: fetched
        bool cleanUp;
    } cases[] = {
        {"fetched", 5, DownloadEnd::Complete, true, Kind::Fetched, Reason::None, "", false},
        {"not on the server", -1, DownloadEnd::Complete, true, Kind::Missing, Reason::None,
         "nicht da", false},
        {"no answer or empty", 0, DownloadEnd::Complete, true, Kind::Failed, Reason::NoAnswer,
         "keine Antwort", true},
        {"broken off", 5, DownloadEnd::Broken, false, Kind::Failed, Reason::Broken, "abgebrochen",
         true},
        {"too large", 5, DownloadEnd::TooLarge, false, Kind::TooLarge, Reason::None, "abgebrochen",
         true},
        {"gone after its download", 5, DownloadEnd::Complete, false, Kind::Failed, Reason::NotSaved,
         "nicht gespeichert", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        FakeDownloads downloads;
        int downloadsAsked = 0;
        downloads.sizeQueryAnswer = [&](const QString&) { return c.size; };
        downloads.downloadEnd = [&](const QString&, const QString& local) {
            ++downloadsAsked;
            if (c.written)
                writeBytes(local, "12345");
            return c.end;
        };
        Fetch fetch(downloads, nullptr, LauncherFolder(dir.path() + "/"));
        const FetchResult result = fetch.file("CRC32liste.txt", SmallFileLimit, Texts);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.fetched(), c.message.isEmpty());
        EXPECT_EQ(result.failure.message, c.message);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(result.failure.logLine, c.message + " (Stufe)");
        }
        EXPECT_EQ(result.failure.cleanUp, c.cleanUp);
        EXPECT_EQ(result.localPath, dir.path() + "/CRC32liste.txt");
        // Only a size query that found the file leads to its download.
        EXPECT_EQ(downloadsAsked, c.size > 0 ? 1 : 0);
    }
}

// The release guard refuses with its own texts, the stage's name in the log line.
TEST(Fetch, TheReleaseGuardsRefusalNamesTheStage) {
    QTemporaryDir dir;
    const LauncherFolder launcher(dir.path() + "/");
    FakeDownloads downloads;
    downloads.sizeQueryAnswer = [](const QString&) { return 5; };
    downloads.downloadAnswer = [](const QString&, const QString& local) {
        writeBytes(local, "12345");
        return true;
    };
    // A key line that decodes to no key refuses every file, without fetching the list.
    ruz::test::FakeReport report;
    ReleaseGuard guard(
        launcher, downloads, report, [] {}, QString("kein Schlüssel"));
    Fetch fetch(downloads, &guard, launcher);
    FetchTexts texts = Texts;
    texts.notSaved.reset();
    const FetchResult result = fetch.file("patchA", NoSizeLimit, texts);
    EXPECT_EQ(result.kind, FetchResult::Kind::Refused);
    EXPECT_TRUE(result.failure.message.startsWith("*** Fehler in der Freigabe ***"))
        << result.failure.message.toStdString();
    EXPECT_TRUE(result.failure.logLine.endsWith(" (Stufe)"));
    EXPECT_TRUE(result.failure.cleanUp);
}
