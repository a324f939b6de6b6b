#include "controls/number_field.h"

#include "controls/float_format.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QValidator>

#include <charconv>
#include <cmath>
#include <utility>

namespace ruz {

namespace {

BeepHook& beepHook() {
    static BeepHook hook = [] { QApplication::beep(); };
    return hook;
}

bool acceptedByKind(NumberKind kind, QChar k) {
    if (k.unicode() == 8 || k.unicode() == 127)
        return true;
    if (k >= u'0' && k <= u'9')
        return true;
    switch (kind) {
    case NumberKind::Integer:
    case NumberKind::LongInteger:
        return k == u'-';
    case NumberKind::FloatingPoint:
        return k == u'-' || k == u',';
    case NumberKind::Word:
        return false;
    }
    return false;
}

// W as a whole number: an optional "-" and decimal digits, nothing else. False for anything
// else and for numbers far beyond every kind's range.
bool readWhole(const QString& text, qint64& number) {
    qsizetype i = 0;
    const bool negative = text.startsWith(u'-');
    if (negative)
        i = 1;
    if (i == text.size())
        return false;
    qint64 n = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
        if (n > 100000000000LL)
            return false;
    }
    number = negative ? -n : n;
    return true;
}

bool inRange(NumberKind kind, const QString& w) {
    qint64 n = 0;
    switch (kind) {
    case NumberKind::Integer:
        return readWhole(w, n) && n >= -32768 && n <= 32767;
    case NumberKind::Word:
        return readWhole(w, n) && n <= 65535;
    case NumberKind::LongInteger: {
        // Tested on the digit text, in character order.
        if (w.startsWith(u'-')) {
            const QString digits = w.mid(1);
            return digits.size() < 10 ||
                   (digits.size() == 10 && digits <= QStringLiteral("2147483648"));
        }
        return w.size() < 10 || (w.size() == 10 && w <= QStringLiteral("2147483647"));
    }
    case NumberKind::FloatingPoint:
        return true;
    }
    return true;
}

} // namespace

BeepHook setInformationBeepHook(BeepHook hook) {
    return std::exchange(beepHook(), std::move(hook));
}

void informationBeep() {
    if (beepHook())
        beepHook()();
}

// maxLength limits what the player types or pastes, never the text the program sets (the field
// shows its whole value even when that is longer), and a text already longer may be shortened.
class TypedLengthLimit : public QValidator {
public:
    explicit TypedLengthLimit(NumberField* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int&) const override {
        if (edit_->settingText_ || edit_->maxLength_ <= 0 || input.size() <= edit_->maxLength_ ||
            input.size() <= edit_->lengthBeforeEdit_)
            return Acceptable;
        return Invalid;
    }

private:
    NumberField* edit_;
};

NumberField::NumberField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new TypedLengthLimit(this));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { lengthBeforeEdit_ = text.size(); });
    entryRequired_ = NumberKind::FloatingPoint;
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    resize(121, 21);
    setDefaultDisplayFormat();
    value_ = 0;
    updateText();
}

void NumberField::setEntryRequired(NumberKind kind) {
    entryRequired_ = kind;
    setDefaultDisplayFormat();
}

void NumberField::setDisplayFormat(const QString& format) {
    if (format == displayFormat_)
        return;
    displayFormat_ = format;
    updateText();
}

void NumberField::setValue(long double value) {
    if (value == value_)
        return;
    value_ = value;
    updateText();
}

void NumberField::setMaxLength(int length) {
    maxLength_ = length < 0 ? 0 : length;
}

void NumberField::setDefaultDisplayFormat() {
    displayFormat_ = entryRequired_ == NumberKind::FloatingPoint ? QStringLiteral("0,00;(0,00)")
                                                                 : QStringLiteral("0;-0");
    updateText();
}

void NumberField::updateText() {
    settingText_ = true;
    setText(formatFloat(value_, displayFormat_));
    settingText_ = false;
}

void NumberField::parseText() {
    const QString text = this->text();
    const bool negative = text.contains(u'-') || text.contains(u'(');
    QString collected;
    for (QChar c : text) {
        if ((c >= u'0' && c <= u'9') || c == u',')
            collected += c;
    }
    if (collected.isEmpty()) {
        value_ = 0;
        return;
    }
    // Converted with the system's decimal separator: the comma must be it, and appear once.
    const QString point = QLocale().decimalPoint();
    const int commas = int(collected.count(u','));
    const bool convertible =
        collected != QStringLiteral(",") && (commas == 0 || (commas == 1 && point == u","));
    if (!convertible) {
        informationBeep();
        return;
    }
    // from_chars reads the full stop whatever the C library's locale says.
    const QByteArray ascii = collected.replace(u',', u'.').toLatin1();
    long double number = 0;
    const auto [end, error] =
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), number);
    if (error != std::errc() || end != ascii.constData() + ascii.size() || !std::isfinite(number)) {
        // Only a pasted text of thousands of digits gets here.
        informationBeep();
        return;
    }
    value_ = negative ? -number : number;
}

bool NumberField::acceptsKey(QChar k) const {
    if (!acceptedByKind(entryRequired_, k))
        return false;
    const QString t = text();
    const int s = hasSelectedText() ? selectionStart() : cursorPosition();
    const int e = hasSelectedText() ? selectionEnd() : s;
    if (k == u'-')
        return s == 0; // also when the text already begins with a minus
    if (k.unicode() == 8 || k.unicode() == 127)
        return true;
    // Nothing may be typed in front of the sign unless the sign is being replaced.
    if (!selectedText().contains(u'-') && !t.isEmpty() && s == 0 && t.startsWith(u'-'))
        return false;
    QString w = t;
    w.remove(s, e - s);
    w.insert(s, k);
    return inRange(entryRequired_, w);
}

void NumberField::keyPressEvent(QKeyEvent* event) {
    // Only typed characters are filtered; editing keys, navigation and shortcuts (copy, paste,
    // undo) go to the line edit as they are.
    const QString typed = event->text();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shortcut =
        (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier);
    if (typed.size() == 1 && !shortcut) {
        const QChar k = typed[0];
        const bool isCharacter = k.unicode() >= 0x20 || k.unicode() == 8;
        if (isCharacter && !acceptsKey(k)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// A focus change inside the window (not the switch to another program, not a context menu)
// selects the whole text on entry and reads and shows the number on leaving.
static bool isFieldFocusChange(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void NumberField::focusInEvent(QFocusEvent* event) {
    if (isFieldFocusChange(event->reason()))
        selectAll();
    QLineEdit::focusInEvent(event);
}

void NumberField::focusOutEvent(QFocusEvent* event) {
    if (isFieldFocusChange(event->reason())) {
        parseText();
        updateText();
    }
    QLineEdit::focusOutEvent(event);
}

} // namespace ruz
