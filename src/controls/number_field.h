// NumberField: a one-line entry field for one number. It filters typed characters by the kind of
// number it holds, refuses a keystroke that would push the number out of that kind's range,
// reads its text into Value when it loses the focus and shows Value in displayFormat.
// User-interface thread only.
#pragma once

#include <QLineEdit>

#include <functional>

namespace ruz {

enum class NumberKind { Integer = 0, LongInteger = 1, FloatingPoint = 2, Word = 3 };

// The system's information beep (QApplication::beep by default). Tests install a recorder;
// returns the previous hook.
using BeepHook = std::function<void()>;
BeepHook setInformationBeepHook(BeepHook hook);
void informationBeep();

class NumberField : public QLineEdit {
    Q_OBJECT
public:
    // FloatingPoint, right-aligned, 121 x 21, its default format, Value 0 shown.
    explicit NumberField(QWidget* parent = nullptr);

    NumberKind entryRequired() const { return entryRequired_; }
    const QString& displayFormat() const { return displayFormat_; }
    // Brought up to date from the text only when the field loses the focus.
    long double value() const { return value_; }
    int maxLength() const { return maxLength_; }

    // Stores the kind and applies its default format (also when the kind does not change).
    void setEntryRequired(NumberKind kind);
    // A different format is stored and the value shown with it; the same format changes nothing.
    void setDisplayFormat(const QString& format);
    // A different number is stored and shown; the same number changes nothing, not even the text.
    void setValue(long double value);
    // Characters the player may type or paste; 0 means no limit. Text set by the program is
    // never cut.
    void setMaxLength(int length);

    // "0,00;(0,00)" for FloatingPoint, "0;-0" for the other kinds; then updateText.
    void setDefaultDisplayFormat();
    // The text becomes Value formatted with displayFormat.
    void updateText();
    // Reads the text into Value; a text that does not convert beeps and keeps the old Value.
    void parseText();

    // The key filter: whether typed character k is let through, given the current text and
    // selection.
    bool acceptsKey(QChar k) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TypedLengthLimit;

    NumberKind entryRequired_ = NumberKind::FloatingPoint;
    QString displayFormat_;
    long double value_ = 0;
    int maxLength_ = 0;
    bool settingText_ = false;
    qsizetype lengthBeforeEdit_ = 0;
};

} // namespace ruz
