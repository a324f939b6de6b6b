// What the settings dialog's files share: the colours of its entry fields and the host that
// stands for no proxy. User-interface thread only.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace ruz::app::settings_dialog {

inline const QString NoProxyHost = QStringLiteral("0.0.0.0");
// Disabled proxy fields.
inline const QColor Silver{0xC0, 0xC0, 0xC0};

// The colour of an entry field's inside, whatever its state.
inline void setFieldColour(QWidget* field, const QColor& colour) {
    QPalette palette = field->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    field->setPalette(palette);
}

inline QColor windowColour() {
    return QPalette().color(QPalette::Active, QPalette::Base);
}

} // namespace ruz::app::settings_dialog
