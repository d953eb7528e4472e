/*
 * Places a line edit and a square browse button side by side and leads the button's click and the
 * edit's shortcut keys to Browse. Browse gets a name from a dialog, lets OnAfterDialog change or
 * refuse it and shows it through SetFileName, which in turn sets off OnChange when the text
 * differs.
 */
#include "widgets/FilenameEdit.h"

#include "widgets/Application.h"
#include "widgets/Dialogs.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

namespace {

// The "open folder" glyph of the browse button.
QIcon BrowseIcon()
{
    QPixmap pm(16, 16);
    // A new pixmap's pixels are undefined until filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(120, 90, 20));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.drawRect(QRectF(1.5, 2.5, 5, 2));
    p.setBrush(QColor(250, 225, 130));
    p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
    return QIcon(pm);
}

} // namespace

TFilenameEdit::TFilenameEdit(QWidget* parent)
    : QWidget(parent),
      m_edit(new QLineEdit(this)),
      m_button(new QToolButton(this))
{
    m_edit->setAcceptDrops(false);
    setAcceptDrops(false);
    m_button->setIcon(BrowseIcon());
    // Tab reaches the button, but a mouse click on it leaves the focus where it was.
    m_button->setFocusPolicy(Qt::TabFocus);
    m_button->setToolTip(QStringLiteral("Browse"));
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    setTabOrder(m_edit, m_button);
    m_edit->installEventFilter(this);
    connect(m_button, &QToolButton::clicked, this, [this] { Guarded([this] { Browse(); }); });
    // textChanged, unlike textEdited, also fires for text set by code, so SetText and Clear reach
    // OnChange too.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            Guarded([this] { OnChange(); });
    });
}

void TFilenameEdit::SetTyping(bool allowed)
{
    m_edit->setReadOnly(!allowed);
}

void TFilenameEdit::SetFileName(const QString& name)
{
    if (name.contains(QLatin1Char(' ')))
        m_edit->setText(QLatin1Char('"') + name + QLatin1Char('"'));
    else
        m_edit->setText(name);
}

void TFilenameEdit::Browse()
{
    QString name = m_kind == DialogKind::Open ? GetOpenFileName(window(), m_initialDir, m_filter)
                                              : GetSaveFileName(window(), m_initialDir, m_filter);
    bool accept = !name.isEmpty();
    // Called after a cancelled dialog as well, with accept false. The name is passed by reference,
    // so a changed one is what gets shown and what sets the next folder.
    if (OnAfterDialog)
        OnAfterDialog(name, accept);
    if (!accept)
        return;
    SetFileName(name);
    m_initialDir = QFileInfo(name).absolutePath();
}

bool TFilenameEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The Enter key of the keypad carries the keypad modifier, which would make the exact
        // comparisons below fail. Any further modifier, such as Shift, still rules the shortcut
        // out.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrlEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::ControlModifier;
        const bool altDown = key->key() == Qt::Key_Down && mods == Qt::AltModifier;
        if (ctrlEnter || altDown) {
            Guarded([this] { Browse(); });
            // Handled here, so the edit does not see the key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFilenameEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    // The button is as wide as it is high: at 200 by 22 it starts at 178, and the edit gets the
    // 178 pixels before it.
    m_button->setGeometry(width() - h, 0, h, h);
    m_edit->setGeometry(0, 0, width() - h, h);
}
