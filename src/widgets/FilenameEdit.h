#pragma once

// A file name with a browse button. The button opens an open or save dialog
// in InitialDir with the edit's filter; after it closes, OnAfterDialog may
// refuse the chosen name, and the edit then keeps its previous text. An
// accepted name is shown between double quotes when it contains a blank,
// and the dialog next opens in its folder. Files dropped on it are refused.
// The keyboard reaches the dialog too: Ctrl+Enter or Alt+Down in the edit,
// or the browse button, which Tab reaches after the edit.

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

class TFilenameEdit : public QWidget {
public:
    enum class DialogKind { Open, Save };

    explicit TFilenameEdit(QWidget* parent = nullptr);

    DialogKind Kind() const { return m_kind; }
    void SetKind(DialogKind kind) { m_kind = kind; }
    // "description|pattern|description|pattern".
    const QString& Filter() const { return m_filter; }
    void SetFilter(const QString& filter) { m_filter = filter; }
    const QString& InitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString& dir) { m_initialDir = dir; }
    // The edit's text cannot be typed, cut or pasted (the browse button still works).
    void SetTyping(bool allowed);

    // The text as shown, quotes included.
    QString Text() const { return m_edit->text(); }
    void SetText(const QString& text) { m_edit->setText(text); }
    void Clear() { m_edit->clear(); }
    // Shows the name, quoted when it contains a blank.
    void SetFileName(const QString& name);

    QLineEdit* Edit() const { return m_edit; }
    QToolButton* BrowseButton() const { return m_button; }

    // Opens the dialog as the button does.
    void Browse();

    // The chosen full path, and accept: true for a confirmed choice, false
    // for a cancelled dialog; set accept to false to refuse the path.
    std::function<void(QString& name, bool& accept)> OnAfterDialog;
    std::function<void()> OnChange;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    QToolButton* m_button;
    DialogKind m_kind = DialogKind::Open;
    QString m_filter;
    QString m_initialDir;
};
