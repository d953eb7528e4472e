#pragma once

// What a user does in a file dialog to choose a file: pastes an existing
// file's path into the name edit and opens it, or goes to the folder, types a
// new name and presses Return. (Typing an existing name key by key lets the
// dialog's own completion pick neighbours too.)

#include "GuiTest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

// The completion list, which would take the Return, put away as the user clicks it away.
inline void HideCompletions(QLineEdit* name)
{
    QApplication::processEvents();
    if (name->completer() && name->completer()->popup())
        name->completer()->popup()->hide();
}

inline void TypeIntoDialog(QFileDialog& dialog, const QString& text)
{
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, text);
    HideCompletions(name);
    QTest::keyClick(name, Qt::Key_Return);
}

inline void ChooseInFileDialog(QFileDialog& dialog, const QString& path)
{
    const QFileInfo file(path);
    if (file.exists()) {
        // Its whole path put into the name edit at once (as pasted), then Open.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(path);
            HideCompletions(name);
        }
        QMetaObject::invokeMethod(&dialog, "accept");
        return;
    }
    dialog.setDirectory(file.absolutePath());
    TypeIntoDialog(dialog, file.fileName());
}
