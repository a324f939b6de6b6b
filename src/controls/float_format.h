// The toolkit's float format notation, as the number fields show their values.
#pragma once

#include <QChar>
#include <QString>

namespace ruz {

// Formats value with a picture of up to three sections separated by ";": positive (and zero when
// there is no third section), negative (shown by its absolute value; without this section the
// first one is used with a leading "-"), zero. In a section "0" is a digit that always prints,
// "#" a digit that prints only when significant, "." the decimal separator's place, "," anywhere
// asks for thousands separators every three integer digits; every other character prints as it
// stands. Without "." the value is rounded to a whole number. Rounding is half away from zero on
// the value's 18 significant decimal digits. A value that rounds to zero takes the zero section.
QString formatFloat(long double value, const QString& format, QChar decimalSeparator,
                    QChar thousandSeparator);

// The same with the separators of the default locale (QLocale(): the system's unless a test or
// the application set another one).
QString formatFloat(long double value, const QString& format);

} // namespace ruz
