/*
 * Runs a paged dialog body: pages register themselves with the wizard on construction, and one at
 * a time is shown above a shared button bar. A click passes through ButtonClicked, where the page
 * may stop it, and Back and Next go on to FindPage and SetActivePage. The active page is the
 * shared state: its button sets decide what UpdateButtons shows and enables, and LayoutButtons
 * then places the visible buttons. Pages paint their own header or side strip, while the wizard
 * paints only the bar.
 */
#include "widgets/Wizard.h"

#include "widgets/Application.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

namespace {

// This table and the widths below are indexed by TJvWizardButtonKind, so their order must match
// the enum.
const char* const ButtonCaptions[WizardButtonKindCount] = {
    "To &Start Page", "To &Last Page", "< &Back", "&Next >", "&Finish", "Cancel", "&Help",
};
const int ButtonWidths[WizardButtonKindCount] = {85, 85, 75, 75, 75, 75, 75};
constexpr int ButtonHeight = 25;
constexpr int HeaderHeight = 70;

const TWizardButtonSet DefaultButtons = ButtonSet({bkBack, bkNext, bkCancel});

void DrawDivider(QPainter& p, const QPalette& palette, int y, int left, int right)
{
    p.setPen(palette.color(QPalette::Mid));
    p.drawLine(left, y, right, y);
    p.setPen(palette.color(QPalette::Light));
    p.drawLine(left, y + 1, right, y + 1);
}

} // namespace

// ---- Page -------------------------------------------------------------------

TWizardPage::TWizardPage(TWizard* wizard, Style style)
    : QWidget(wizard),
      m_wizard(wizard),
      m_style(style),
      m_title(new QLabel(this)),
      m_subtitle(new QLabel(this)),
      m_visibleButtons(DefaultButtons),
      m_enabledButtons(DefaultButtons)
{
    m_title->setFont(SansFont(12, true));
    m_subtitle->setFont(SansFont(8));
    m_subtitle->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label : {m_title, m_subtitle}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        label->setPalette(pal);
        label->setTextFormat(Qt::PlainText);
    }
    setAutoFillBackground(false);
    hide();
    // Registered last, when the labels exist. The page stays hidden until SetActivePage shows it.
    wizard->AddPage(this);
}

QString TWizardPage::Title() const
{
    return m_title->text();
}

void TWizardPage::SetTitle(const QString& title)
{
    m_title->setText(title);
}

QString TWizardPage::Subtitle() const
{
    return m_subtitle->text();
}

void TWizardPage::SetSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
}

bool TWizardPage::SubtitleVisible() const
{
    // isHidden reflects the label's own setting; isVisible would also be false whenever the page
    // itself is not shown.
    return !m_subtitle->isHidden();
}

void TWizardPage::SetSubtitleVisible(bool visible)
{
    m_subtitle->setVisible(visible);
}

void TWizardPage::SetVisibleButtons(TWizardButtonSet set)
{
    m_visibleButtons = set;
    // The bar shows the active page's sets only; another page's sets are read when it becomes
    // active.
    if (m_wizard->ActivePage() == this)
        m_wizard->UpdateButtons();
}

void TWizardPage::SetEnabledButtons(TWizardButtonSet set)
{
    m_enabledButtons = set;
    if (m_wizard->ActivePage() == this)
        m_wizard->UpdateButtons();
}

void TWizardPage::SetWatermark(const QPixmap& picture)
{
    m_watermark = picture;
    update();
}

int TWizardPage::ClientLeft() const
{
    return m_style == Style::Welcome ? Scaled(WatermarkWidth) : 0;
}

int TWizardPage::ClientTop() const
{
    return Scaled(HeaderHeight);
}

void TWizardPage::LayoutHeader()
{
    const int left = ClientLeft();
    // On an interior page 500 pixels wide at 96 dpi the title spans 16 to 492 and the subtitle 32
    // to 488.
    m_title->setGeometry(left + Scaled(16), Scaled(10), width() - left - Scaled(24), Scaled(24));
    m_subtitle->setGeometry(left + Scaled(32), Scaled(36), width() - left - Scaled(44), Scaled(30));
}

void TWizardPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutHeader();
}

void TWizardPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    if (m_style == Style::Welcome) {
        p.fillRect(rect(), pal.color(QPalette::Base));
        const QRect strip(0, 0, Scaled(WatermarkWidth), height());
        p.fillRect(strip, pal.color(QPalette::Active, QPalette::Highlight));
        if (!m_watermark.isNull()) {
            QPixmap picture = m_watermark;
            // Wide pictures shrink to the strip and narrow ones keep their size: at 96 dpi, one
            // 100 pixels wide is drawn at x = 32.
            if (picture.width() > strip.width())
                picture = picture.scaledToWidth(strip.width(), Qt::SmoothTransformation);
            p.drawPixmap((strip.width() - picture.width()) / 2, Scaled(16), picture);
        }
        return;
    }
    p.fillRect(rect(), pal.color(QPalette::Window));
    const int header = Scaled(HeaderHeight);
    p.fillRect(QRect(0, 0, width(), header), pal.color(QPalette::Base));
    // The divider takes two pixel rows, so starting at header - 2 keeps it inside the header.
    DrawDivider(p, pal, header - 2, 0, width());
}

// ---- Wizard -----------------------------------------------------------------

TWizard::TWizard(QWidget* parent)
    : QWidget(parent)
{
    for (int k = 0; k < WizardButtonKindCount; ++k) {
        auto* button = new QPushButton(QString::fromLatin1(ButtonCaptions[k]), this);
        button->resize(Scaled(ButtonWidths[k]), Scaled(ButtonHeight));
        button->hide();
        const auto kind = TJvWizardButtonKind(k);
        connect(button, &QPushButton::clicked, this, [this, kind] { Guarded([&] { ButtonClicked(kind); }); });
        m_buttons[std::size_t(k)] = button;
    }
}

void TWizard::AddPage(TWizardPage* page)
{
    m_pages.push_back(page);
    page->setGeometry(0, 0, width(), height() - Scaled(ButtonBarHeight));
}

// Gives -1 for a null page, so with no active page SelectNextPage starts its search at page 0.
int TWizard::PageIndex(const TWizardPage* page) const
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page)
            return int(i);
    return -1;
}

void TWizard::SelectFirstPage()
{
    if (TWizardPage* first = FindPage(-1, 1))
        SetActivePage(first);
}

// Looks from the page after `from` in the direction of step and passes over disabled pages: with
// page 1 of 0 to 2 disabled, from 0 by 1 gives page 2. Returns nullptr when the search runs off
// either end.
TWizardPage* TWizard::FindPage(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < PageCount(); i += step)
        if (Page(i)->PageEnabled())
            return Page(i);
    return nullptr;
}

void TWizard::SelectNextPage()
{
    if (TWizardPage* next = FindPage(ActivePageIndex(), 1))
        SetActivePage(next);
}

void TWizard::SelectPriorPage()
{
    if (m_active)
        if (TWizardPage* prior = FindPage(ActivePageIndex(), -1))
            SetActivePage(prior);
}

void TWizard::SetActivePage(TWizardPage* page)
{
    if (page == m_active || page == nullptr)
        return;
    // The handler receives this copy by reference; setting it to nullptr cancels the change before
    // the old page is touched.
    TWizardPage* target = page;
    if (OnActivePageChanging)
        OnActivePageChanging(target);
    if (target == m_active || target == nullptr)
        return;

    TWizardPage* old = m_active;
    if (old) {
        // Focus moves to the wizard before OnExitPage, so a field being edited has handled its
        // loss of focus by the time that event runs.
        QWidget* focused = QApplication::focusWidget();
        if (focused && old->isAncestorOf(focused))
            setFocus(Qt::OtherFocusReason);
        if (old->OnExitPage)
            old->OnExitPage(target);
        old->hide();
    }
    if (target->OnEnterPage)
        target->OnEnterPage(old);
    target->setGeometry(0, 0, width(), height() - Scaled(ButtonBarHeight));
    target->show();
    target->raise();

    // Set only now, so ActivePage() still gives the old page during OnExitPage and OnEnterPage.
    // UpdateButtons reads it and must come after.
    m_active = target;
    UpdateButtons();

    FocusFirstControl(target);
    // Runs after the first control has taken the focus, so the handler can move it elsewhere.
    if (target->OnPage)
        target->OnPage();

    if (OnActivePageChanged)
        OnActivePageChanged();
}

void TWizard::FocusFirstControl(TWizardPage* page)
{
    QWidget* w = page;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // page; the guard bounds it in any case. With no suitable control the focus stays where it is.
    for (int guard = 0; guard < 10000; ++guard) {
        w = w->nextInFocusChain();
        if (w == page || w == nullptr)
            break;
        if (page->isAncestorOf(w) && w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

QPushButton* TWizard::DefaultButton() const
{
    for (TJvWizardButtonKind kind : {bkNext, bkFinish}) {
        QPushButton* b = m_buttons[kind];
        if (!b->isHidden() && b->isEnabled())
            return b;
    }
    return nullptr;
}

void TWizard::UpdateButtons()
{
    const TWizardButtonSet visible = m_active ? m_active->VisibleButtons() : 0;
    // A local copy: Back is masked out below without changing the page's own set. The default set,
    // bits 2, 3 and 5, goes from 44 to 40. This also applies when every earlier page is disabled.
    TWizardButtonSet enabled = m_active ? m_active->EnabledButtons() : 0;
    // Nothing lies before the first page.
    if (m_active && FindPage(ActivePageIndex(), -1) == nullptr)
        enabled &= TWizardButtonSet(~(1u << bkBack));
    for (int k = 0; k < WizardButtonKindCount; ++k) {
        QPushButton* b = m_buttons[std::size_t(k)];
        b->setVisible(InSet(visible, TJvWizardButtonKind(k)));
        b->setEnabled(InSet(enabled, TJvWizardButtonKind(k)));
    }
    QPushButton* def = DefaultButton();
    for (QPushButton* b : m_buttons)
        if (b != def)
            b->setDefault(false);
    if (def)
        def->setDefault(true);
    // Comes after the visibility changes, since hidden buttons take no room in the layout.
    LayoutButtons();
}

void TWizard::LayoutButtons()
{
    // At 96 dpi the top is (42 - 25) / 2 + 1 = 9 pixels below the bar's edge. In a wizard 500 wide
    // with the default buttons, Cancel lands at x = 417, Next at 334 and Back at 259, touching
    // Next.
    const int top = height() - Scaled(ButtonBarHeight) + (Scaled(ButtonBarHeight) - Scaled(ButtonHeight)) / 2 + 1;
    int right = width() - Scaled(8);
    // From the right: Help, Cancel, Finish, then Next and Back side by side.
    for (TJvWizardButtonKind kind : {bkHelp, bkCancel, bkFinish, bkLast, bkNext, bkBack, bkStart}) {
        QPushButton* b = m_buttons[kind];
        if (b->isHidden())
            continue;
        b->move(right - b->width(), top);
        right -= b->width() + (kind == bkNext ? 0 : Scaled(8));
    }
}

void TWizard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Hidden pages are resized too, not just the active one.
    for (TWizardPage* page : m_pages)
        page->setGeometry(0, 0, width(), height() - Scaled(ButtonBarHeight));
    LayoutButtons();
}

void TWizard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int bar = height() - Scaled(ButtonBarHeight);
    p.fillRect(QRect(0, bar, width(), height() - bar), palette().color(QPalette::Window));
    DrawDivider(p, palette(), bar, 0, width());
}

void TWizard::ButtonClicked(TJvWizardButtonKind kind)
{
    if (m_active && m_active->OnButtonClick) {
        bool stop = false;
        m_active->OnButtonClick(kind, stop);
        if (stop)
            return;
    }
    // The result is set before OnCancelButtonClick runs, so that handler already finds it in
    // place. In a window that is not a TForm only the events run.
    if (kind == bkCancel)
        if (auto* form = dynamic_cast<TForm*>(window()))
            form->SetModalResult(mrCancel);
    switch (kind) {
    case bkBack:
        if (OnBackButtonClick)
            OnBackButtonClick();
        // The search starts from the page active after the handler, so if the handler changed the
        // page, Back goes on from the new one. The same holds for Next.
        SelectPriorPage();
        break;
    case bkNext:
        if (OnNextButtonClick)
            OnNextButtonClick();
        SelectNextPage();
        break;
    case bkFinish:
        if (OnFinishButtonClick)
            OnFinishButtonClick();
        break;
    case bkCancel:
        if (OnCancelButtonClick)
            OnCancelButtonClick();
        break;
    // These kinds have no action here beyond the page's OnButtonClick, which has already run.
    case bkStart:
    case bkLast:
    case bkHelp:
        break;
    }
}
