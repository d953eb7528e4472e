#pragma once

// A whole-number edit limited to 1..99: digits only, a keystroke that would
// go above 99 (or begin with 0) is refused, and the text may be emptied. Its
// value is the number shown, 1 when empty. OnChange fires on every keystroke
// that edits the text, also one that leaves it as it was, and when Reset
// changes the text; losing the focus while empty shows "1" again without
// firing it.

#include <QLineEdit>

#include <functional>

class TCalcEdit : public QLineEdit {
public:
    static constexpr int MinValue = 1;
    static constexpr int MaxValue = 99;

    explicit TCalcEdit(QWidget* parent = nullptr);

    int Value() const;
    // Value 1, text "1".
    void Reset();
    // The text as if typed: OnChange fires also when it was shown already.
    void Answer(const QString& text);

    std::function<void()> OnChange;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void TextChanged(const QString& text, bool typed);

    QString m_shown;
    bool m_silent = false;
};
