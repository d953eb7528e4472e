#pragma once

// What a user does in a file dialog to choose a file: picks it in the
// dialog's folder, or types a new name, and presses Return.

#include "GuiTest.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

inline void TypeIntoDialog(QFileDialog& dialog, const QString& text)
{
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, text);
    // The completion list, which would take the Return, put away as the user clicks it away.
    if (name->completer() && name->completer()->popup())
        name->completer()->popup()->hide();
    QTest::keyClick(name, Qt::Key_Return);
}

inline void ChooseInFileDialog(QFileDialog& dialog, const QString& path)
{
    const QFileInfo file(path);
    if (file.exists()) {
        // As a click on the file in the list: its name in the edit; then Return.
        dialog.selectFile(path);
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            QTest::keyClick(name, Qt::Key_Return);
        return;
    }
    dialog.setDirectory(file.absolutePath());
    TypeIntoDialog(dialog, file.fileName());
}
