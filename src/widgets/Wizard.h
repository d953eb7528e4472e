#pragma once

// A wizard: a stack of pages, each with a header (title and subtitle), over a
// button bar of navigation buttons. Every page change, whether started by
// Back, Next or the program, runs the same sequence of events:
//   1. nothing when the target is the active page;
//   2. OnActivePageChanging(target), which may replace the target;
//   3. the change ends when the target is now the active page;
//   4. focus leaves the old page, its OnExitPage runs (an exception there ends
//      the change with the old page still active and shown), it is hidden;
//   5. the new page's OnEnterPage runs and the page is shown;
//   6. it becomes the active page; the bar shows its buttons and the default
//      button is Next, or else Finish, when visible and enabled;
//   7. its first control takes the focus and its OnPage runs;
//   8. OnActivePageChanged.
// A click on a navigation button runs the page's own click event (which can
// stop the click), sets the window's modal result (cancel for Cancel), runs
// the wizard-level click event, then navigates (Back and Next only).

#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class TWizard;

enum TJvWizardButtonKind : uint8_t {
    bkStart = 0,
    bkLast = 1,
    bkBack = 2,
    bkNext = 3,
    bkFinish = 4,
    bkCancel = 5,
    bkHelp = 6,
};
constexpr int WizardButtonKindCount = 7;

// A set of button kinds.
using TWizardButtonSet = uint8_t;
constexpr TWizardButtonSet ButtonSet(std::initializer_list<TJvWizardButtonKind> kinds)
{
    TWizardButtonSet set = 0;
    for (TJvWizardButtonKind k : kinds)
        set |= TWizardButtonSet(1u << k);
    return set;
}
constexpr bool InSet(TWizardButtonSet set, TJvWizardButtonKind kind)
{
    return (set >> kind) & 1u;
}

class TWizardPage : public QWidget {
public:
    enum class Style { Welcome, Interior };

    TWizardPage(TWizard* wizard, Style style);

    Style PageStyle() const { return m_style; }
    QString Title() const;
    void SetTitle(const QString& title);
    QString Subtitle() const;
    void SetSubtitle(const QString& subtitle);
    bool SubtitleVisible() const;
    void SetSubtitleVisible(bool visible);

    TWizardButtonSet VisibleButtons() const { return m_visibleButtons; }
    void SetVisibleButtons(TWizardButtonSet set);
    TWizardButtonSet EnabledButtons() const { return m_enabledButtons; }
    void SetEnabledButtons(TWizardButtonSet set);
    // A disabled page is skipped by Back and Next.
    bool PageEnabled() const { return m_pageEnabled; }
    void SetPageEnabled(bool enabled) { m_pageEnabled = enabled; }

    // Welcome pages: the picture drawn on the strip along the left side.
    void SetWatermark(const QPixmap& picture);
    static constexpr int WatermarkWidth = 164;

    // Where the page's own controls begin, in the page's coordinates.
    int ClientLeft() const;
    int ClientTop() const;

    QLabel* TitleLabel() const { return m_title; }
    QLabel* SubtitleLabel() const { return m_subtitle; }

    // The page's own click event for a button, before everything else; set
    // stop to end the click there.
    std::function<void(TJvWizardButtonKind kind, bool& stop)> OnButtonClick;
    std::function<void(TWizardPage* fromPage)> OnEnterPage;
    std::function<void(TWizardPage* toPage)> OnExitPage;
    std::function<void()> OnPage;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutHeader();

    TWizard* m_wizard;
    Style m_style;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPixmap m_watermark;
    TWizardButtonSet m_visibleButtons;
    TWizardButtonSet m_enabledButtons;
    bool m_pageEnabled = true;
};

class TWizard : public QWidget {
public:
    explicit TWizard(QWidget* parent);

    // Pages are added in order; the first one added is selected by
    // SelectFirstPage (the window calls it once its pages exist).
    int PageCount() const { return int(m_pages.size()); }
    TWizardPage* Page(int index) const { return m_pages.at(std::size_t(index)); }
    int PageIndex(const TWizardPage* page) const;
    TWizardPage* ActivePage() const { return m_active; }
    int ActivePageIndex() const { return PageIndex(m_active); }

    void SelectFirstPage();
    // The page change sequence above; also the program's own requests.
    void SetActivePage(TWizardPage* page);
    void SelectNextPage();
    void SelectPriorPage();

    QPushButton* Button(TJvWizardButtonKind kind) const { return m_buttons[kind]; }
    // The button Enter clicks, or nullptr.
    QPushButton* DefaultButton() const;

    static constexpr int ButtonBarHeight = 42;

    std::function<void()> OnBackButtonClick;
    std::function<void()> OnNextButtonClick;
    std::function<void()> OnFinishButtonClick;
    std::function<void()> OnCancelButtonClick;
    std::function<void(TWizardPage*& toPage)> OnActivePageChanging;
    std::function<void()> OnActivePageChanged;

    // Called by the pages when their button sets change.
    void UpdateButtons();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TWizardPage;
    void AddPage(TWizardPage* page);
    void ButtonClicked(TJvWizardButtonKind kind);
    TWizardPage* FindPage(int from, int step) const;
    void LayoutButtons();
    void FocusFirstControl(TWizardPage* page);

    std::vector<TWizardPage*> m_pages;
    TWizardPage* m_active = nullptr;
    std::array<QPushButton*, WizardButtonKindCount> m_buttons{};
};
