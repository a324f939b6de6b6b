/*
 * Builds short texts for reports about the machine: system name, kernel and processor from
 * QSysInfo, and the first line that the Wine command prints for --version, or a message when Wine
 * does not start or does not finish in time.
 */
#include "platform/system_facts.h"

#include "platform/wine.h"

#include <QProcess>
#include <QSysInfo>

namespace ruz::platform {

QString systemDescription() {
    return QStringLiteral("%1, %2 %3, %4")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

QString wineVersion() {
    QProcess wine;
    wine.setProcessChannelMode(QProcess::MergedChannels);
    wine.start(wineCommand(), {QStringLiteral("--version")});
    // Waits up to 10 s for the start and 30 s for the end; a Wine that hangs is killed and reaped
    // before returning.
    if (!wine.waitForStarted(10000))
        return QStringLiteral("Wine nicht gefunden (%1)").arg(wineCommand());
    if (!wine.waitForFinished(30000)) {
        wine.kill();
        wine.waitForFinished();
        return QStringLiteral("Wine antwortet nicht (%1)").arg(wineCommand());
    }
    const QString out = QString::fromLocal8Bit(wine.readAll()).trimmed();
    return out.section(u'\n', 0, 0);
}

} // namespace ruz::platform
