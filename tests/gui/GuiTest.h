#pragma once

// Readable texts in the tests' failure messages.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <QTest>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            *os << ", ";
        PrintTo(list[i], os);
    }
    *os << '}';
}

inline QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// Shown and active, so that focus and access keys work as on a desktop.
inline bool ShowActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}
