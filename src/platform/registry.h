// The registry, read only. Here the Wine prefix (wine.h) is the registry: its system.reg holds
// HKEY_LOCAL_MACHINE, its user.reg HKEY_CURRENT_USER. Key and value names are compared without
// regard to case. Every call reads the file afresh; nothing is kept open.
//
// Errors: RegistryKey::readString and readInteger throw ruz::Error (wrong type, missing DWORD);
// the other functions report absence by their result.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace ruz::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

enum class RegistryType {
    String,       // REG_SZ
    ExpandString, // REG_EXPAND_SZ (read as a string, not expanded)
    MultiString,  // REG_MULTI_SZ
    Dword,        // REG_DWORD
    Binary,       // REG_BINARY
    Other,        // any other type
};

struct RegistryValue {
    RegistryType type = RegistryType::Other;
    QString text;      // String, ExpandString, MultiString (items separated by NUL)
    quint32 dword = 0; // Dword
    QByteArray bytes;  // Binary, Other
};

// One key with its values, as read when it was opened.
class RegistryKey {
public:
    // The key (path below the root, separated by backslashes; a leading backslash is ignored),
    // or nothing when the key does not exist. Never creates anything.
    static std::optional<RegistryKey> open(RegistryRoot root, const QString& path);

    // The value ("" or "@" for the key's default value), or nothing when it does not exist.
    std::optional<RegistryValue> value(const QString& name) const;
    bool hasValue(const QString& name) const { return value(name).has_value(); }

    // A string value (String or ExpandString); a missing value gives "". Throws ruz::Error when the
    // value has another type.
    QString readString(const QString& name) const;
    // A DWORD value as a signed 32-bit number. Throws ruz::Error when the value is missing or has
    // another type.
    qint32 readInteger(const QString& name) const;

private:
    QString m_path;
    QHash<QString, RegistryValue> m_values; // by case-folded name
};

// Shortcuts: nothing when the key or the value is missing or the value has another type.
std::optional<QString> readRegistryString(RegistryRoot root, const QString& key,
                                          const QString& value);
std::optional<quint32> readRegistryDword(RegistryRoot root, const QString& key,
                                         const QString& value);

// The game's installation folder as its setup recorded it ("InstCDPath" below HKEY_LOCAL_MACHINE
// "SOFTWARE\Origin Worlds Online\Ultima Online\1.0", else below the same key in Wow6432Node), as
// a local path (fromWindowsPath in wine.h), its ending kept as stored. Empty when neither key
// exists or the value is missing or no string.
QString readInstallPathFromRegistry();

} // namespace ruz::platform
