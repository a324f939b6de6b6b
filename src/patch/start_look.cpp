/*
 * Runs a quick check at start, driven by the record of checked files. When there is no record for
 * this server version and game folder, the caller must verify the folder in full. Only changed
 * files are read. Damaged ones are mended through RepairStage::mend, and only when the store holds
 * every one of them. Afterwards both records are written again.
 */
#include "patch/start_look.h"

#include "core/shard_records.h"
#include "patch/checked_files.h"
#include "patch/file_store.h"
#include "platform/error.h"
#include "platform/textfile.h"

#include <QSet>

namespace ruz::patch {

namespace {

namespace text {

// The game files named in the log book, at most so many: a whole game's list would drown it.
QString notMendedLog(const QString& version, const QStringList& files) {
    // With 23 files, 20 names are joined and then " und 3 weitere" is appended.
    constexpr qsizetype Shown = 20;
    QString named = files.mid(0, Shown).join(QStringLiteral(", "));
    if (files.size() > Shown)
        named += QStringLiteral(" und %1 weitere").arg(files.size() - Shown);
    return QStringLiteral("Spieldateien weichen von Version %1 ab und können nicht aus dem "
                          "Dateispeicher repariert werden: %2 (Timer1)")
        .arg(version, named);
}

} // namespace text

} // namespace

StartLookResult StartLook::run(const ServerVersion& server) {
    // The record counts only if it was written for this server version and this game folder and it
    // lists files.
    const std::optional<CheckedFiles> record = readCheckedFiles(context_.launcher);
    if (!record || record->recordedVersion != server.version ||
        record->gameFolder != game_.path() || record->files.empty())
        return {StartLookResult::Kind::NotRecorded, {}};
    // These are indices into record->files. An empty result means every size and time still
    // agrees.
    const std::vector<size_t> changed = changedFiles(*record, game_);
    if (changed.empty())
        return {StartLookResult::Kind::Intact, {}};

    QList<FileEntry> entries;
    for (const CheckedFile& file : record->files)
        entries.append(file.listed);

    // Only the changed files are read.
    InstallationCheck check(context_.launcher, game_, nullptr, context_.checkpoint);
    std::vector<FileDifference> damaged;
    for (size_t i : changed) {
        const FileEntry& listed = record->files[i].listed;
        try {
            // This is empty when the content still fits, so such a file only gets a renewed entry
            // when the record is rewritten.
            if (auto d = check.differenceOf(listed))
                damaged.push_back(std::move(*d));
        } catch (const Error&) {
            // A file that cannot be read is mended like a damaged one.
            damaged.push_back({listed, FileDifference::Kind::Crc, 0, 0});
        }
        context_.checkpoint();
    }
    if (damaged.empty()) {
        writeCheckedFiles(context_.launcher, game_, record->recordedVersion, record->listedVersion,
                          entries);
        return {StartLookResult::Kind::Intact, {}};
    }

    // This is reached only when a file is damaged, so the hook never runs for an intact folder.
    if (beforeStore_)
        beforeStore_();
    RepairPlan plan;
    plan.version = record->listedVersion;
    QSet<QString> counted;
    // The mend is all or nothing. A damaged file without a stored name, or with a size of 0 or
    // less, stops the loop, and nothing is mended.
    bool inStore = true;
    try {
        for (const FileDifference& d : damaged) {
            const std::optional<QString> name = storedFileName(d.listed);
            const qint64 size = name ? storedSize_(DownloadFolder::storedFilePath(*name)) : 0;
            context_.checkpoint();
            if (size <= 0) {
                inStore = false;
                break;
            }
            plan.files.push_back({d.listed, *name, size});
            // Several entries may share one stored file, and its size is counted once. For
            // example, two entries naming one 500-byte file add 500.
            if (!counted.contains(*name)) {
                counted.insert(*name);
                plan.bytesToFetch += quint64(size);
            }
        }
    } catch (const Error&) {
        // A store that cannot be reached cannot mend: the start goes on as without one.
        inStore = false;
    }
    if (!inStore) {
        QStringList names;
        for (const FileDifference& d : damaged)
            names.append(d.listed.name.written());
        context_.report.logBook(text::notMendedLog(record->listedVersion, names));
        return {StartLookResult::Kind::NotMended, {}};
    }

    // Any result other than Failed counts as mended.
    const RepairResult mended = RepairStage(context_, game_, storedSize_).mend(plan);
    if (mended.kind == RepairResult::Kind::Failed) {
        reportFailure(context_, mended.failure);
        return {StartLookResult::Kind::Failed, mended.failure};
    }
    // The repair removed the version record: the game folder holds the version again.
    writeCheckedFiles(context_.launcher, game_, record->recordedVersion, record->listedVersion,
                      entries);
    // This is written after the checked-files record, from the server's version and both client
    // program names.
    platform::saveLines(
        game_.localVersion(),
        {VersionRecord{server.version, server.clientProgram, server.client1024Program}.format()});
    return {StartLookResult::Kind::Mended, {}};
}

} // namespace ruz::patch
