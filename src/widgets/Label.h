#pragma once

// A label drawn in one of two colours: normal (the window-text colour) or
// greyed (the colour the palette gives inactive text), for a step that is
// not available yet.

#include <QColor>
#include <QLabel>

class TLabel : public QLabel {
public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    bool Greyed() const { return m_greyed; }
    void SetGreyed(bool greyed);

    static QColor NormalColor();
    static QColor GreyedColor();

private:
    bool m_greyed = false;
};
