/*
 * Follows the update engine's signals and the main window's launch failure, printing each new
 * status line to standard output and saving numbered pictures of the window into the folder.
 * statusChanged opens a new stage whenever the first line of the status text changes, and the
 * settle timer saves that stage's picture again under the same name once changes pause. A polling
 * timer pictures and clicks an install question. A ready outcome leads to pressStart, which clicks
 * the matching caption and then the start button. A failure arms a timer that saves the stage and
 * exits with code 3.
 */
#include "app/status_recorder.h"

#include "app/main_window.h"
#include "app/picture_control.h"
#include "patch/update_engine.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace ruz::app {

namespace {

constexpr int SettleMs = 400;
constexpr int FailureEndMs = 4000;
constexpr int QuestionLookMs = 200;

// A file name part from a status line: lower-case ASCII words joined by '-'.
QString slug(const QString& text) {
    // Umlauts and ß are spelled out before the filter, so they survive as letters; every other
    // character closes a word with a single '-', never at the start. Example: "Lade Daten (3/5)"
    // gives "lade-daten-3-5".
    QString s = text.toLower();
    s.replace(u'ä', QStringLiteral("ae")).replace(u'ö', QStringLiteral("oe"));
    s.replace(u'ü', QStringLiteral("ue")).replace(u'ß', QStringLiteral("ss"));
    QString out;
    for (QChar c : s) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out += c;
        else if (!out.isEmpty() && !out.endsWith(u'-'))
            out += u'-';
        // The cap of 48 counts a trailing '-' that is chopped below, so the result can be shorter;
        // an empty result becomes "status".
        if (out.size() >= 48)
            break;
    }
    while (out.endsWith(u'-'))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("status") : out;
}

void print(const QString& line) {
    // Flushed at once so that a reader of the output sees each line as it is printed.
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

StatusRecorder::StatusRecorder(MainWindow& window, const QString& folder,
                               const QString& startCaption)
    : QObject(&window), window_(window), folder_(folder), startCaption_(startCaption) {
    QDir().mkpath(folder_);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(SettleMs);
    // Single-shot and restarted by every accepted status change, so it fires 400 ms after the last
    // one and pictures the stage as it settled.
    connect(settle_, &QTimer::timeout, this, [this] { saveStage(); });
    failureEnd_ = new QTimer(this);
    failureEnd_->setSingleShot(true);
    failureEnd_->setInterval(FailureEndMs);
    // A failed update or launch still ends the program 4 s later, after one last picture of the
    // current stage.
    connect(failureEnd_, &QTimer::timeout, this, [this] {
        saveStage();
        print(QStringLiteral("[demo] Abbruch mit Fehlermeldung; Bilder in ") + folder_);
        QApplication::exit(3);
    });
    patch::UpdateEngine& engine = window_.engine();
    connect(&engine, &patch::UpdateEngine::statusShown, this,
            [this](const QString& text, bool) { statusChanged(text); });
    // The tool's output as the status area shows it: its lines, the last without a line end.
    connect(&engine, &patch::UpdateEngine::toolOutput, this, [this](const QStringList& lines) {
        statusChanged(lines.join(QStringLiteral("\r\n")));
    });
    connect(&engine, &patch::UpdateEngine::finished, this,
            [this](const patch::UpdateOutcome& outcome) { updateEnded(outcome); });
    connect(&window_, &MainWindow::launchFailed, this, [this] { failureEnd_->start(); });
    // The question whether to install the game into an empty folder: pictured and answered.
    auto* questions = new QTimer(this);
    questions->setInterval(QuestionLookMs);
    connect(questions, &QTimer::timeout, this, [this] { answerInstallQuestion(); });
    // Never stopped: it looks for the question every 200 ms for the recorder's whole life.
    questions->start();
}

void StatusRecorder::answerInstallQuestion() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    auto* install = box ? box->findChild<QPushButton*>(QStringLiteral("installButton")) : nullptr;
    // Only a modal message box with a child named installButton counts; any other modal dialog is
    // left alone.
    if (!install)
        return;
    for (const QString& line : box->text().split(u'\n', Qt::SkipEmptyParts))
        print(QStringLiteral("? ") + line);
    // The question's picture takes the next stage number but leaves stageFile_ as it was, so the
    // settle timer still re-saves the status stage.
    box->grab().save(QStringLiteral("%1/%2-frage-installieren.png")
                         .arg(folder_)
                         .arg(++stages_, 2, 10, QChar(u'0')));
    print(QStringLiteral("[demo] Klick auf \"%1\"").arg(install->text()));
    install->click();
}

void StatusRecorder::updateEnded(const patch::UpdateOutcome& outcome) {
    switch (outcome.kind) {
    case patch::UpdateOutcome::Kind::Ready:
        // Pressed only once, and only when a start caption was given.
        if (!startCaption_.isEmpty() && !startPressed_)
            pressStart();
        return;
    case patch::UpdateOutcome::Kind::Failed:
    // NeedsInstallPath ends the demo the same way as a failure.
    case patch::UpdateOutcome::Kind::NeedsInstallPath:
        failureEnd_->start();
        return;
    case patch::UpdateOutcome::Kind::Cancelled:
        return;
    }
}

void StatusRecorder::statusChanged(const QString& text) {
    // Repeats and empty texts are dropped, so they neither print nor restart the settle timer.
    if (text == lastText_ || text.isEmpty())
        return;
    // The patch tool's output grows line by line: print only what is new.
    const bool grown = !lastText_.isEmpty() && text.startsWith(lastText_);
    // Example: lastText_ "A\r\nB" and text "A\r\nB\r\nC" give added "\r\nC", printed as "  | C"; a
    // text that does not extend the last one is printed whole with "* ".
    const QString added = grown ? text.mid(lastText_.size()) : text;
    lastText_ = text;
    for (const QString& line :
         added.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts))
        print((grown ? QStringLiteral("  | ") : QStringLiteral("* ")) + line);

    // The stage is keyed by the first line only, so growing tool output below it stays in the same
    // stage.
    const QString key = text.section(u'\n', 0, 0).trimmed();
    if (key != stageKey_) {
        stageKey_ = key;
        stageFile_ = QStringLiteral("%1/%2-%3.png")
                         .arg(folder_)
                         .arg(++stages_, 2, 10, QChar(u'0'))
                         .arg(slug(key));
        saveStage();
    }
    settle_->start();
}

void StatusRecorder::saveStage() {
    // Before the first stage there is no file name, and nothing is saved.
    if (!stageFile_.isEmpty())
        window_.grab().save(stageFile_);
}

// The update has ended ready: the choice bar is usable. Leaves the player's usual moment first.
void StatusRecorder::pressStart() {
    startPressed_ = true;
    QTimer::singleShot(1500, this, [this] {
        for (CaptionPanel* caption :
             {window_.mainServerCaption, window_.buildServerCaption, window_.testServerCaption}) {
            // When no caption matches, nothing is clicked here, but the picture and the start
            // button click still follow.
            if (caption->caption() == startCaption_) {
                print(QStringLiteral("[demo] Klick auf \"%1\"").arg(startCaption_));
                click(caption);
            }
        }
        stageFile_ = QStringLiteral("%1/%2-%3-gewaehlt.png")
                         .arg(folder_)
                         .arg(++stages_, 2, 10, QChar(u'0'))
                         .arg(slug(startCaption_));
        saveStage();
        QTimer::singleShot(1000, this, [this] {
            print(QStringLiteral("[demo] Klick auf Start; Bilder in ") + folder_);
            click(window_.startButton);
        });
    });
}

void StatusRecorder::click(QWidget* widget) {
    // Press and release go straight to the widget at its centre, in widget coordinates, with the
    // matching screen position.
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void installStatusRecorder(MainWindow& window) {
    const QString folder = qEnvironmentVariable("RUZ_DEMO_RECORD");
    if (folder.isEmpty())
        return;
    // Parented to the window through QObject, so the window deletes it.
    new StatusRecorder(window, folder, qEnvironmentVariable("RUZ_DEMO_START"));
}

} // namespace ruz::app
