// The update chain's shared state, as the main window holds it and every front end of the engine
// hands it to the stages. Runs on the user-interface thread.
#pragma once

#include <QString>
#include <QtGlobal>

namespace ruz {

// Zero, false or empty until a stage sets it.
struct SharedState {
    bool Sel1024Client = false;
    bool SelMainServer = false;
    bool SelBuildServer = false;
    bool SelTestServer = false;
    qint32 RemoteSize = 0;
    QString PatchRecord;
    bool ProcessOk = false;
    QString DownloadBase;
    QString VersionField2;
    QString VersionField3;
    QString StarterDir; // launcher folder, ends with the separator
    QString UOPath;     // game folder, ends with the separator once confirmed
    bool PathConfirmed = false;
};

} // namespace ruz
