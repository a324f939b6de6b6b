// TNumberEdit: a one-line entry field for one number. It filters typed characters by the kind of
// number it holds, refuses a keystroke that would push the number out of that kind's range,
// reads its text into Value when it loses the focus and shows Value in DisplayFormat.
// User-interface thread only.
#pragma once

#include <QLineEdit>

#include <functional>

namespace ruz {

enum class TNumberEditType {
    integervalue = 0,
    longintvalue = 1,
    floatingpointvalue = 2,
    wordvalue = 3
};

// The system's information beep (QApplication::beep by default). Tests install a recorder;
// returns the previous hook.
using BeepHook = std::function<void()>;
BeepHook setInformationBeepHook(BeepHook hook);
void informationBeep();

class TNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    // floatingpointvalue, right-aligned, 121 x 21, its default format, Value 0 shown.
    explicit TNumberEdit(QWidget* parent = nullptr);

    TNumberEditType EntryRequired() const { return entryRequired_; }
    const QString& DisplayFormat() const { return displayFormat_; }
    // Brought up to date from the text only when the field loses the focus.
    long double Value() const { return value_; }
    int MaxLength() const { return maxLength_; }

    // Stores the kind and applies its default format (also when the kind does not change).
    void setEntryRequired(TNumberEditType kind);
    // A different format is stored and the value shown with it; the same format changes nothing.
    void setDisplayFormat(const QString& format);
    // A different number is stored and shown; the same number changes nothing, not even the text.
    void setValue(long double value);
    // Characters the player may type or paste; 0 means no limit. Text set by the program is
    // never cut.
    void setMaxLength(int length);

    // "0,00;(0,00)" for floatingpointvalue, "0;-0" for the other kinds; then UpdateText.
    void SetDefaultDisplayFormat();
    // The text becomes Value formatted with DisplayFormat.
    void UpdateText();
    // Reads the text into Value; a text that does not convert beeps and keeps the old Value.
    void ParseText();

    // The key filter: whether typed character k is let through, given the current text and
    // selection.
    bool acceptsKey(QChar k) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TypedLengthLimit;

    TNumberEditType entryRequired_ = TNumberEditType::floatingpointvalue;
    QString displayFormat_;
    long double value_ = 0;
    int maxLength_ = 0;
    bool settingText_ = false;
    qsizetype lengthBeforeEdit_ = 0;
};

} // namespace ruz
