// The stages' report as the update engine answers it: each call becomes one of the engine's
// events, and the log book is written here. Runs on the user-interface thread.
#pragma once

#include "core/folders.h"
#include "core/update_report.h"
#include "patch/update_engine.h"

namespace ruz::patch {

class UpdateEngine::Report : public UpdateReport {
public:
    Report(UpdateEngine& engine, LauncherFolder launcher)
        : engine_(engine), launcher_(std::move(launcher)) {}

    void showStatus(const QString& text) override;
    void showAlarm(const QString& text) override;
    QString shownStatus() const override { return status_; }
    void showHeading(const QString& text) override;
    void showToolOutput(const QStringList& lines) override;
    void showProgress(const Progress& progress) override;
    void logBook(const QString& entry) override;

private:
    UpdateEngine& engine_;
    LauncherFolder launcher_;
    QString status_;
};

} // namespace ruz::patch
