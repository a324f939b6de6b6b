#include "controls/float_format.h"

#include <QLocale>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace ruz {

namespace {

bool isDigitPlace(QChar c) {
    return c == u'0' || c == u'#';
}

// The picture of one section, taken apart.
struct Picture {
    QString integerPart;  // up to the first "."
    QString fractionPart; // after it
    bool hasPoint = false;
    bool grouping = false;
    int minIntegerDigits = 0; // digit places from the first "0" up to the point
    int maxFractionDigits = 0;
    int minFractionDigits = 0; // up to the last "0" after the point
};

Picture readPicture(const QString& section) {
    Picture p;
    const qsizetype point = section.indexOf(u'.');
    p.hasPoint = point >= 0;
    p.integerPart = p.hasPoint ? section.left(point) : section;
    p.fractionPart = p.hasPoint ? section.mid(point + 1) : QString();
    p.grouping = section.contains(u',');
    bool zeroSeen = false;
    for (QChar c : p.integerPart) {
        zeroSeen = zeroSeen || c == u'0';
        if (zeroSeen && isDigitPlace(c))
            ++p.minIntegerDigits;
    }
    for (QChar c : p.fractionPart) {
        if (isDigitPlace(c))
            ++p.maxFractionDigits;
        if (c == u'0')
            p.minFractionDigits = p.maxFractionDigits;
    }
    return p;
}

// The decimal digits of |value| rounded half away from zero to `decimals` places, worked on the
// value's 18 significant digits: integer digits (no leading zeros) and exactly `decimals`
// fraction digits.
void roundedDigits(long double value, int decimals, QString& integer, QString& fraction) {
    // d.ddddddddddddddddde[+-]x, with a full stop whatever the C library's locale says.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, 17);
    QString mantissa;
    int exponent = 0;
    {
        const QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        const qsizetype e = text.indexOf(u'e');
        mantissa = text.left(e).remove(u'.');
        exponent = text.mid(e + 1).toInt();
    }
    // digits = mantissa, with the decimal point after position exponent + 1.
    int pointAt = exponent + 1;
    QString digits = mantissa;
    if (pointAt < 0) {
        digits = QString(-pointAt, u'0') + digits;
        pointAt = 0;
    }
    if (digits.size() < pointAt + decimals + 1)
        digits += QString(pointAt + decimals + 1 - digits.size(), u'0');
    const bool roundUp = digits[pointAt + decimals] >= u'5';
    digits.truncate(pointAt + decimals);
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        while (i >= 0 && digits[i] == u'9') {
            digits[i] = u'0';
            --i;
        }
        if (i >= 0) {
            digits[i] = QChar(digits[i].unicode() + 1);
        } else {
            digits.prepend(u'1');
            ++pointAt;
        }
    }
    integer = digits.left(pointAt);
    fraction = digits.mid(pointAt);
    while (!integer.isEmpty() && integer[0] == u'0')
        integer.remove(0, 1);
}

QString formatSection(const QString& integerDigits, QString fractionDigits, const Picture& p,
                      QChar decimalSeparator, QChar thousandSeparator) {
    QString digits = integerDigits;
    if (digits.size() < p.minIntegerDigits)
        digits = QString(p.minIntegerDigits - digits.size(), u'0') + digits;
    while (fractionDigits.size() > p.minFractionDigits && fractionDigits.endsWith(u'0'))
        fractionDigits.chop(1);

    // Integer part, right to left: each digit place takes one digit, the leftmost takes all
    // that remain; other characters stay where they stand.
    qsizetype firstPlace = -1;
    for (qsizetype i = 0; i < p.integerPart.size(); ++i) {
        if (isDigitPlace(p.integerPart[i])) {
            firstPlace = i;
            break;
        }
    }
    QString out;
    qsizetype next = digits.size(); // digits[next - 1] is the next one to place
    auto placeDigit = [&](QString& target) {
        --next;
        const qsizetype fromRight = digits.size() - 1 - next;
        if (p.grouping && fromRight > 0 && fromRight % 3 == 0)
            target.prepend(thousandSeparator);
        target.prepend(digits[next]);
    };
    for (qsizetype i = p.integerPart.size() - 1; i >= 0; --i) {
        const QChar c = p.integerPart[i];
        if (c == u',')
            continue;
        if (!isDigitPlace(c)) {
            out.prepend(c);
            continue;
        }
        if (next > 0)
            placeDigit(out);
        if (i == firstPlace) {
            while (next > 0)
                placeDigit(out);
        }
    }
    if (firstPlace < 0) {
        // No digit place before the point: the integer digits go just before it.
        QString integer;
        while (next > 0)
            placeDigit(integer);
        out += integer;
    }
    if (p.hasPoint) {
        if (!fractionDigits.isEmpty())
            out += decimalSeparator;
        qsizetype used = 0;
        for (QChar c : p.fractionPart) {
            if (c == u',')
                continue;
            if (isDigitPlace(c)) {
                if (used < fractionDigits.size())
                    out += fractionDigits[used];
                ++used;
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

QString formatFloat(long double value, const QString& format, QChar decimalSeparator,
                    QChar thousandSeparator) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const QStringList sections = format.split(u';');
    auto section = [&](int i) { return i < sections.size() ? sections[i] : QString(); };

    const bool negative = value < 0;
    const int signSection = negative && !section(1).isEmpty() ? 1 : 0;
    int chosen = signSection;
    Picture picture = readPicture(section(chosen));
    QString integer, fraction;
    roundedDigits(value, picture.maxFractionDigits, integer, fraction);
    bool zero = integer.isEmpty();
    for (QChar c : fraction)
        zero = zero && c == u'0';
    if (zero) {
        // A value that shows as zero takes the zero section, else the first one, unsigned.
        chosen = section(2).isEmpty() ? 0 : 2;
        picture = readPicture(section(chosen));
        roundedDigits(0, picture.maxFractionDigits, integer, fraction);
    }
    QString text = formatSection(integer, fraction, picture, decimalSeparator, thousandSeparator);
    if (negative && !zero && chosen == 0)
        text.prepend(u'-');
    return text;
}

QString formatFloat(long double value, const QString& format) {
    const QLocale locale;
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    return formatFloat(value, format, point.isEmpty() ? QChar(u'.') : point[0],
                       group.isEmpty() ? QChar(u',') : group[0]);
}

} // namespace ruz
