#include "widgets/CalcEdit.h"

#include "widgets/Application.h"

#include <QRegularExpressionValidator>

TCalcEdit::TCalcEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("([1-9][0-9]?)?")), this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_silent = true;
    setText(QStringLiteral("1"));
    m_silent = false;
    m_shown = text();
    // A keystroke is a change even when the text ends as it was: typing the
    // "1" shown answers as typing any other number does.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { TextChanged(t, true); });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { TextChanged(t, false); });
}

int TCalcEdit::Value() const
{
    bool ok = false;
    const int v = text().toInt(&ok);
    if (!ok)
        return MinValue;
    return qBound(MinValue, v, MaxValue);
}

void TCalcEdit::Reset()
{
    setText(QStringLiteral("1"));
}

void TCalcEdit::Answer(const QString& text)
{
    if (text == this->text())
        TextChanged(text, true);
    else
        setText(text);
}

void TCalcEdit::TextChanged(const QString& text, bool typed)
{
    // The typed text's own textChanged, which follows, is then not a second change.
    if (!typed && text == m_shown)
        return;
    m_shown = text;
    if (!m_silent && OnChange)
        Guarded([this] { OnChange(); });
}

void TCalcEdit::focusOutEvent(QFocusEvent* event)
{
    if (text().isEmpty()) {
        m_silent = true;
        setText(QStringLiteral("1"));
        m_silent = false;
    }
    QLineEdit::focusOutEvent(event);
}
