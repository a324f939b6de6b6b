// ruz-tool list and unzip, which drive ZipReader exactly as the launcher does, against unzip on
// archives made by zip, 7z and bsdtar.
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ruz::test;

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program and waits up to 120 seconds. A timeout only records a test failure and still
// returns. The exit code is kept only on a normal exit; a crash, a timeout or a failed start gives
// -1. Both outputs are decoded as local 8-bit text.
Outcome run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

Outcome tool(const QStringList& args) {
    return run(RUZ_TOOL_PATH, args);
}

// Every file and folder below root: its kind, and for files the content and permission bits.
QMap<QString, QString> tree(const QString& root) {
    // Keys are paths relative to root, and the values describe each entry. Comparing two such maps
    // checks names, kinds, permission bits and content all at once.
    QMap<QString, QString> items;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat does not follow symbolic links, so a link is described as "other". The
        // zero-initialised struct means a failed lstat also gives mode 0, which is "other".
        struct stat st {};
        lstat(QFile::encodeName(path).constData(), &st);
        QString description;
        // Files become "file", the mode as four octal digits, then the content in hex. For
        // example, a 0644 file holding "AB" gives "file 0644 4142".
        if (S_ISDIR(st.st_mode))
            description = "folder";
        else if (S_ISREG(st.st_mode))
            description = QString("file %1 %2")
                              .arg(st.st_mode & 07777, 4, 8, QChar('0'))
                              .arg(QString::fromLatin1(readBytes(path).toHex()));
        else
            description = "other";
        // The key keeps the leading '/'. With root "/t/ours", "/t/ours/a/b" becomes "/a/b", which
        // is why the test looks for "/DIDidorid.exe".
        items.insert(path.mid(root.size()), description);
    }
    return items;
}

class ZipTool : public ::testing::Test {
protected:
    // Each test gets its own fresh temporary folder, which is deleted with the fixture.
    QTemporaryDir dir;
};

} // namespace

TEST_F(ZipTool, UnzipMakesTheTreeThatUnzipMakes) {
    for (const char* name : {"made_by_zip.zip", "made_by_7z.zip", "made_by_bsdtar.zip"}) {
        SCOPED_TRACE(name);
        const QString archive = dataPath(QString("zip/") + name);
        const QString ours = dir.filePath(QString("ours-") + name);
        const QString theirs = dir.filePath(QString("theirs-") + name);
        const Outcome r = tool({"unzip", archive, ours});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The reference tree comes from unzip: -o overwrites without asking, -q keeps it quiet and
        // -d names the target folder.
        ASSERT_EQ(run("unzip", {"-o", "-q", archive, "-d", theirs}).exitCode, 0);
        const QMap<QString, QString> got = tree(ours);
        EXPECT_TRUE(got.contains("/DIDidorid.exe"));
        EXPECT_EQ(got, tree(theirs));
    }
}

TEST_F(ZipTool, ListPrintsTheNormalisedNames) {
    const QString archive = dataPath("zip/made_by_zip.zip");
    const Outcome r = tool({"list", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // unzip -Z1 prints one bare name per line. The tool's output must match it character for
    // character, including the order.
    EXPECT_EQ(r.out, run("unzip", {"-Z1", archive}).out);

    // bsdtar's "./" prefix is no part of where the entries land.
    const Outcome b = tool({"list", dataPath("zip/made_by_bsdtar.zip")});
    EXPECT_TRUE(b.out.split('\n').contains("maps/deep/x.pat"));
}

TEST_F(ZipTool, ReportsWhatItCannotUnpack) {
    const QString notZip = dir.filePath("readme.txt");
    writeBytes(notZip, "this is no archive\r\n");
    const QString damagedPath = dir.filePath("damaged.zip");
    // Flip a byte in the middle of the large deflated entry.
    QByteArray bytes = readBytes(dataPath("zip/made_by_zip.zip"));
    // indexOf finds the first occurrence of the name, and the flip goes 200 bytes past it. XOR
    // with 0x55 always changes the byte.
    const qsizetype at = bytes.indexOf("patch_5.pat") + 200;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    writeBytes(damagedPath, bytes);

    struct Case {
        QStringList args;
        QString message;
    };
    // Every case must fail with a nonzero exit code and a standard-error text containing the
    // expected message. The missing-file message quotes the full path.
    const Case cases[] = {
        {{"unzip", notZip, dir.filePath("out1")}, "no ZIP archive"},
        {{"list", notZip}, "no ZIP archive"},
        {{"unzip", dir.filePath("missing.zip"), dir.filePath("out2")},
         "File \"" + dir.filePath("missing.zip") + "\" not found!"},
        {{"unzip", damagedPath, dir.filePath("out3")}, "patch_5.pat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = tool(c.args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
}
