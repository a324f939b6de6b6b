/*
 * Tests NumberField, a line edit that holds a number of one kind (Word, Integer, LongInteger or
 * FloatingPoint) and shows it in a display format. The fixture puts the field in a dialog next to
 * a plain QLineEdit, so that moving the focus between them enters and leaves the field. Leaving is
 * what reads the text into the value. One table types single keys and checks which characters the
 * field lets through; another pastes text and checks what leaving makes of it, with the beeps
 * counted through the hook. Each test sets the kind before the format, because setting the kind
 * replaces the format with the kind's default.
 */
#include "controls/number_field.h"

#include "control_test_support.h"

#include <QDialog>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

using namespace ruz;
using Kind = NumberKind;

namespace {

// A window with the number field and a second field to move the focus to, on a German system
// (decimal comma, full stop between thousands), with the beeps recorded.
class NumberEditTest : public ::testing::Test {
protected:
    // Runs once for the suite. The expected texts depend on German separators, a comma for
    // decimals and a full stop between thousands, so the default locale is switched before any
    // field is built.
    static void SetUpTestSuite() {
        // QLocale() copies the current default. It is kept on the heap because the static member
        // has to live from here until TearDownTestSuite.
        savedLocale_ = new QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    static void TearDownTestSuite() {
        // Puts back the default seen before the suite, so tests outside it are not left with
        // German numbers.
        QLocale::setDefault(*savedLocale_);
        delete savedLocale_;
    }

    void SetUp() override {
        // The counting lambda captures this, so the hook must be handed back before the fixture
        // dies; the previous hook is kept for TearDown.
        previousBeep_ = setInformationBeepHook([this] { ++beeps; });
        window = std::make_unique<QDialog>();
        // The layout, the field and the other edit are all children of the dialog and are deleted
        // with it.
        auto* layout = new QVBoxLayout(window.get());
        edit = new NumberField(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(edit);
        layout->addWidget(other);
        // Focus moves only inside an active window, so SetUp waits for activation and stops the
        // test through ASSERT if it never comes.
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Starting with the focus on the other edit makes the first enter() a real focus change
        // into the field.
        other->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(other->hasFocus());
    }
    void TearDown() override {
        // The dialog and its field go first, while the hook still counts into this fixture.
        window.reset();
        setInformationBeepHook(previousBeep_);
    }

    // TabFocusReason is the reason under which the field selects its whole text, as
    // EnteringSelectsTheWholeText checks.
    void enter() {
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(edit->hasFocus());
    }
    // Moving the focus away is what makes the field read its text and reformat it.
    void leave() {
        other->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(other->hasFocus());
    }

    std::unique_ptr<QDialog> window;
    NumberField* edit = nullptr;
    QLineEdit* other = nullptr;
    int beeps = 0;

private:
    BeepHook previousBeep_;
    static inline QLocale* savedLocale_ = nullptr;
};

} // namespace

// The field is built without the fixture's window. In a format string ',' asks for thousands
// grouping and '.' for decimals, whatever the locale. "0,00" thus has no decimals and three digit
// places, so 0 shows as "000", and the part after ';' is used for negative numbers.
TEST_F(NumberEditTest, NewFieldHoldsAFractionShownAsThreeZeros) {
    NumberField field;
    EXPECT_EQ(field.entryRequired(), Kind::FloatingPoint);
    EXPECT_EQ(field.displayFormat(), "0,00;(0,00)");
    EXPECT_EQ(field.value(), 0.0L);
    EXPECT_EQ(field.text(), "000");
    EXPECT_TRUE(field.alignment() & Qt::AlignRight);
    EXPECT_EQ(field.size(), QSize(121, 21));
    EXPECT_EQ(field.maxLength(), 0);
}

TEST_F(NumberEditTest, KindBringsItsDefaultFormat) {
    // The format "0" is set first so that the kind's default visibly replaces it.
    edit->setDisplayFormat("0");
    edit->setEntryRequired(Kind::FloatingPoint); // also when the kind does not change
    EXPECT_EQ(edit->displayFormat(), "0,00;(0,00)");
    // All three whole-number kinds share the format "0;-0".
    for (Kind kind : {Kind::Integer, Kind::LongInteger, Kind::Word}) {
        edit->setEntryRequired(kind);
        EXPECT_EQ(edit->displayFormat(), "0;-0");
    }
    edit->setValue(-42);
    EXPECT_EQ(edit->text(), "-42");
    // Changing the kind reformats the held value at once: -42 takes the negative section "(0,00)"
    // with its three digit places, giving "(042)".
    edit->setEntryRequired(Kind::FloatingPoint);
    EXPECT_EQ(edit->text(), "(042)");
}

// A new format is applied to the held value without another setValue. "#,##0.00" turns 8080 into
// "8.080,00": the format's ',' and '.' become the German full stop and comma.
TEST_F(NumberEditTest, ValueAndFormatShowAtOnce) {
    edit->setEntryRequired(Kind::Word);
    edit->setDisplayFormat("0");
    edit->setValue(8080);
    EXPECT_EQ(edit->text(), "8080");
    edit->setDisplayFormat("#,##0.00");
    EXPECT_EQ(edit->text(), "8.080,00");
    edit->setDisplayFormat("0,00;(0,00)");
    edit->setValue(-1234567);
    EXPECT_EQ(edit->text(), "(1.234.567)");
}

// The same number changes nothing, not even typed text that was not read yet.
TEST_F(NumberEditTest, SettingTheSameValueLeavesTypedText) {
    // setText changes only the text. setValue with the value already held does not overwrite it,
    // while a different value does.
    edit->setDisplayFormat("0");
    edit->setValue(5);
    edit->setText("77");
    edit->setValue(5);
    EXPECT_EQ(edit->text(), "77");
    edit->setValue(6);
    EXPECT_EQ(edit->text(), "6");
    edit->setText("77");
    edit->setDisplayFormat("0"); // same format: nothing
    EXPECT_EQ(edit->text(), "77");
}

// One row of the key table: the field's kind, its text, the caret or selection before the key, the
// key, and the text expected after it.
struct KeyCase {
    const char* name;
    Kind kind;
    const char* text;
    int selStart;
    int selLength; // 0: the caret stands at selStart
    char typed;    // 0: press `key` instead
    Qt::Key key;
    const char* expected;
};

// Test names in CTest show the case's name only.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class NumberEditKeys : public NumberEditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(NumberEditKeys, TypedCharacter) {
    const KeyCase& c = GetParam();
    // enter() selects everything, so the text and then the caret or selection are set only after
    // it.
    edit->setEntryRequired(c.kind);
    enter();
    edit->setText(c.text);
    if (c.selLength > 0)
        edit->setSelection(c.selStart, c.selLength);
    else
        edit->setCursorPosition(c.selStart);
    // The char overload types a character; the Qt::Key overload is used for keys without a
    // character, such as Backspace and Delete.
    if (c.typed)
        QTest::keyClick(edit, c.typed);
    else
        QTest::keyClick(edit, c.key);
    EXPECT_EQ(edit->text(), c.expected);
    EXPECT_EQ(beeps, 0); // a dropped character makes no sound
}

// Fills the key column of rows that type a character.
constexpr Qt::Key kNoKey = Qt::Key_unknown;

// A key is dropped when the text it would make breaks the kind's rule. For Word, "6553" plus '5'
// makes 65535 and stays, plus '6' makes 65536 and is dropped, and '9' before "6553" makes 96553.
// For Integer, '8' after "-3276" reaches -32768 and stays, while '9' is dropped. A minus is judged
// only by the caret standing at the start, so a second one there passes. LongInteger has the
// bounds -2147483648 and 2147483647. FloatingPoint has no range and lets a second comma through;
// leaving the field decides about it.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberEditKeys,
    ::testing::Values(
        // Word: digits only, 0..65535.
        KeyCase{"WordAcceptsLastFive", Kind::Word, "6553", 4, 0, '5', kNoKey, "65535"},
        KeyCase{"WordDropsSix", Kind::Word, "6553", 4, 0, '6', kNoKey, "6553"},
        KeyCase{"WordNeverMinus", Kind::Word, "12", 0, 0, '-', kNoKey, "12"},
        KeyCase{"WordNoComma", Kind::Word, "12", 2, 0, ',', kNoKey, "12"},
        KeyCase{"WordNoLetter", Kind::Word, "12", 2, 0, 'a', kNoKey, "12"},
        KeyCase{"WordNoBlank", Kind::Word, "12", 2, 0, ' ', kNoKey, "12"},
        KeyCase{"WordDigitInTheMiddle", Kind::Word, "655", 1, 0, '0', kNoKey, "6055"},
        KeyCase{"WordMiddleDigitOverRange", Kind::Word, "6553", 0, 0, '9', kNoKey, "6553"},
        // Selecting the whole text and typing tests the digit alone.
        KeyCase{"WordSelectionReplaced", Kind::Word, "65535", 0, 5, '7', kNoKey, "7"},
        KeyCase{"WordPartOfSelection", Kind::Word, "65535", 1, 2, '9', kNoKey, "6935"},
        // Integer: minus only at the start, -32768..32767.
        KeyCase{"IntMinusAtStart", Kind::Integer, "12", 0, 0, '-', kNoKey, "-12"},
        KeyCase{"IntMinusElsewhere", Kind::Integer, "12", 2, 0, '-', kNoKey, "12"},
        KeyCase{"IntSecondMinusAtStart", Kind::Integer, "-12", 0, 0, '-', kNoKey, "--12"},
        KeyCase{"IntDigitBeforeSign", Kind::Integer, "-12", 0, 0, '5', kNoKey, "-12"},
        KeyCase{"IntDigitReplacesSign", Kind::Integer, "-12", 0, 1, '5', kNoKey, "512"},
        KeyCase{"IntUpperEdge", Kind::Integer, "3276", 4, 0, '7', kNoKey, "32767"},
        KeyCase{"IntOverUpperEdge", Kind::Integer, "3276", 4, 0, '8', kNoKey, "3276"},
        KeyCase{"IntLowerEdge", Kind::Integer, "-3276", 5, 0, '8', kNoKey, "-32768"},
        KeyCase{"IntUnderLowerEdge", Kind::Integer, "-3276", 5, 0, '9', kNoKey, "-3276"},
        KeyCase{"IntNoComma", Kind::Integer, "12", 2, 0, ',', kNoKey, "12"},
        // LongInteger: tested on the digit text.
        KeyCase{"LongDropsEight", Kind::LongInteger, "214748364", 9, 0, '8', kNoKey, "214748364"},
        KeyCase{"LongAcceptsSeven", Kind::LongInteger, "214748364", 9, 0, '7', kNoKey,
                "2147483647"},
        KeyCase{"LongNegativeAcceptsEight", Kind::LongInteger, "-214748364", 10, 0, '8', kNoKey,
                "-2147483648"},
        KeyCase{"LongNegativeDropsNine", Kind::LongInteger, "-214748364", 10, 0, '9', kNoKey,
                "-214748364"},
        KeyCase{"LongEleventhDigit", Kind::LongInteger, "1000000000", 10, 0, '0', kNoKey,
                "1000000000"},
        KeyCase{"LongEleventhDigitNegative", Kind::LongInteger, "-1000000000", 11, 0, '0', kNoKey,
                "-1000000000"},
        KeyCase{"LongMinusAtStart", Kind::LongInteger, "5", 0, 0, '-', kNoKey, "-5"},
        // FloatingPoint: digits, minus and comma, no range.
        KeyCase{"FloatComma", Kind::FloatingPoint, "12", 2, 0, ',', kNoKey, "12,"},
        KeyCase{"FloatSecondComma", Kind::FloatingPoint, "1,5", 3, 0, ',', kNoKey, "1,5,"},
        KeyCase{"FloatNoFullStop", Kind::FloatingPoint, "12", 2, 0, '.', kNoKey, "12"},
        KeyCase{"FloatLongNumber", Kind::FloatingPoint, "99999999999", 11, 0, '9', kNoKey,
                "999999999999"},
        KeyCase{"FloatMinusAtStart", Kind::FloatingPoint, "12", 0, 0, '-', kNoKey, "-12"},
        // Backspace and Delete pass in every kind, without a range test.
        KeyCase{"WordBackspace", Kind::Word, "123", 3, 0, 0, Qt::Key_Backspace, "12"},
        KeyCase{"IntBackspaceSign", Kind::Integer, "-5", 1, 0, 0, Qt::Key_Backspace, "5"},
        KeyCase{"WordDelete", Kind::Word, "123", 0, 0, 0, Qt::Key_Delete, "23"},
        KeyCase{"LongBackspaceSelection", Kind::LongInteger, "2147483647", 0, 10, 0,
                Qt::Key_Backspace, ""}),
    ruz::test::CaseName());

// enter() selects "0", so the typed "7" replaces it. "7", "70", "700" and "7000" fit, while
// "70000" is over 65535 and the last zero is dropped. After Ctrl+A the minus and the 'x' are
// dropped, and "8080" replaces the selection.
TEST_F(NumberEditTest, ProxyPortFieldTakesFiveDigitsUpTo65535) {
    edit->setEntryRequired(Kind::Word);
    edit->setDisplayFormat("0");
    edit->setMaxLength(5);
    enter(); // selects the whole text
    QTest::keyClicks(edit, "70000");
    EXPECT_EQ(edit->text(), "7000");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, "-8080x");
    EXPECT_EQ(edit->text(), "8080");
    leave();
    EXPECT_EQ(edit->value(), 8080.0L);
    EXPECT_EQ(edit->text(), "8080");
}

// setValue shows all six digits although the limit is three. Typing at the end of "123456" is
// dropped, Backspace still works, and from "12" only one of "345" fits.
TEST_F(NumberEditTest, MaxLengthLimitsTypingNotTheProgram) {
    edit->setDisplayFormat("0");
    edit->setMaxLength(3);
    edit->setValue(123456);
    EXPECT_EQ(edit->text(), "123456");
    enter();
    edit->setCursorPosition(6);
    QTest::keyClick(edit, '7');
    EXPECT_EQ(edit->text(), "123456");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "12345");
    edit->setText("12");
    edit->setCursorPosition(2);
    QTest::keyClicks(edit, "345");
    EXPECT_EQ(edit->text(), "123");
}

// After leaving, entering again for another reason still ends with the whole text selected.
TEST_F(NumberEditTest, EnteringSelectsTheWholeText) {
    edit->setDisplayFormat("0");
    edit->setValue(4711);
    enter();
    EXPECT_EQ(edit->selectedText(), "4711");
    leave();
    edit->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(edit->selectedText(), "4711");
}

// Return is not taken by the field: it reaches the dialog's default button.
TEST_F(NumberEditTest, ReturnGoesToTheDialog) {
    // The default button is added to the fixture's layout so that the dialog has one to press.
    auto* ok = new QPushButton("OK", window.get());
    ok->setDefault(true);
    window->layout()->addWidget(ok);
    ok->show();
    QSignalSpy clicked(ok, &QPushButton::clicked);
    edit->setDisplayFormat("0");
    edit->setValue(12);
    enter();
    edit->setCursorPosition(2);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "12");
    // One click proves that Return got through to the dialog; the unchanged text shows that the
    // field inserted nothing.
    EXPECT_EQ(clicked.size(), 1);
}

// One row of the leave table: the kind, a format (the kind's default when nullptr), the value held
// before entering, the pasted text, and the value, text and number of beeps expected after
// leaving.
struct LeaveCase {
    const char* name;
    Kind kind;
    const char* format; // nullptr: the kind's default
    long double before;
    const char* typed;
    long double value;
    const char* shown;
    int beeps;
};

// Test names in CTest show the case's name only.
void PrintTo(const LeaveCase& c, std::ostream* out) {
    *out << c.name;
}

class NumberEditLeave : public NumberEditTest, public ::testing::WithParamInterface<LeaveCase> {};

// Leaving the field reads the text into Value and shows it in the field's format.
TEST_P(NumberEditLeave, ReadsAndFormats) {
    // The format is set after the kind, which would otherwise replace it.
    const LeaveCase& c = GetParam();
    edit->setEntryRequired(c.kind);
    if (c.format)
        edit->setDisplayFormat(c.format);
    edit->setValue(c.before);
    enter();
    edit->setText(c.typed); // pasted text is not filtered
    leave();
    EXPECT_EQ(edit->value(), c.value);
    EXPECT_EQ(edit->text(), c.shown);
    EXPECT_EQ(beeps, c.beeps);
}

// A minus anywhere, or parentheses, make the number negative; full stops and letters are dropped,
// and an empty text reads as 0. "12,5" becomes 12.5 and is shown in the default format with no
// decimals and three digit places, rounded to "013". A text that cannot be read leaves the value
// held before: 7 in the default format shows as "007".
INSTANTIATE_TEST_SUITE_P(
    Table, NumberEditLeave,
    ::testing::Values(LeaveCase{"EmptyIsZero", Kind::Word, "0", 80, "", 0, "0", 0},
                      LeaveCase{"Port", Kind::Word, "0", 0, "3128", 3128, "3128", 0},
                      LeaveCase{"Parentheses", Kind::Integer, nullptr, 0, "(5)", -5, "-5", 0},
                      LeaveCase{"MinusAnywhere", Kind::Integer, nullptr, 0, "12-", -12, "-12", 0},
                      LeaveCase{"LeadingZeros", Kind::Integer, nullptr, 0, "007", 7, "7", 0},
                      LeaveCase{"Fraction", Kind::FloatingPoint, nullptr, 0, "12,5", 12.5L, "013",
                                0},
                      LeaveCase{"FractionShownWithDecimals", Kind::FloatingPoint, "0.00", 0, "12,5",
                                12.5L, "12,50", 0},
                      LeaveCase{"ThousandsSeparatorDropped", Kind::FloatingPoint, nullptr, 0,
                                "1.234.567", 1234567, "1.234.567", 0},
                      LeaveCase{"NegativeInParentheses", Kind::FloatingPoint, nullptr, 0, "(1.234)",
                                -1234, "(1.234)", 0},
                      LeaveCase{"LettersDropped", Kind::Word, "0", 9, "abc", 0, "0", 0},
                      // A text that does not convert beeps and shows the previous value again.
                      LeaveCase{"TwoCommas", Kind::FloatingPoint, nullptr, 7, "1,2,3", 7, "007", 1},
                      LeaveCase{"CommaAlone", Kind::FloatingPoint, nullptr, 7, ",", 7, "007", 1},
                      LeaveCase{"WordWithTwoCommas", Kind::Word, "0", 25, "8,0,8", 25, "25", 1}),
    ruz::test::CaseName());

TEST_F(NumberEditTest, TypedFractionReadOnLeaving) {
    enter();
    QTest::keyClicks(edit, "-12,5");
    // The field's text already holds "-12,5", but the value stays at its starting 0 until leaving.
    EXPECT_EQ(edit->value(), 0.0L); // the text runs ahead of Value while typing
    leave();
    EXPECT_EQ(edit->value(), -12.5L);
    // -12.5 rounds to 13 and takes the negative section, giving "(013)".
    EXPECT_EQ(edit->text(), "(013)");
}

// On a system whose decimal separator is not the comma, a comma does not convert.
TEST_F(NumberEditTest, CommaNeedsTheDecimalComma) {
    // The locale is switched inside the test and switched back to German before the checks, so the
    // later tests of the suite still see German separators.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    edit->setDisplayFormat("0.0");
    edit->setValue(3);
    // With the English default locale, the format's '.' shows as a full stop.
    EXPECT_EQ(edit->text(), "3.0");
    enter();
    edit->setText("12,5");
    leave();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edit->value(), 3.0L);
}

// Six thousand nines are beyond any value the field can hold, so reading fails with one beep and
// the old value comes back.
TEST_F(NumberEditTest, NumberTooLargeForAnyValueBeeps) {
    edit->setDisplayFormat("0");
    edit->setValue(12);
    enter();
    edit->setText(QString(6000, u'9'));
    leave();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edit->value(), 12.0L);
    EXPECT_EQ(edit->text(), "12");
}

// The C library's locale (German on a German system) does not change how the text is read.
TEST_F(NumberEditTest, ReadsTheFractionWhateverTheCLibraryLocale) {
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // locale changes. Not every system has a German C locale under either name, and without one
    // the test is skipped.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German C library locale installed";
    edit->setDisplayFormat("0.00");
    enter();
    edit->setText("12,5");
    leave();
    // Restored before the checks, so a failed check does not leave the C library German for the
    // rest of the run.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(edit->value(), 12.5L);
    EXPECT_EQ(edit->text(), "12,50");
}

TEST_F(NumberEditTest, BeepHookDefaultsToTheSystemBeep) {
    // Afterwards the counting hook is set again, and TearDown still restores the hook saved in
    // SetUp.
    setInformationBeepHook(nullptr);
    informationBeep(); // no hook: nothing happens, nothing fails
    setInformationBeepHook([this] { ++beeps; });
    informationBeep();
    EXPECT_EQ(beeps, 1);
}
