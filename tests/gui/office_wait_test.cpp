// The window while it waits for the office: an office that starts frozen, or
// a connection pipe somebody else holds, never freezes the window. It goes
// on drawing itself with its wait window shown, and a failure is told.

#include "MainWindow.h"

#include "../common/OfficeHostility.h"

#include "forms/frm_Looking.h"
#include "office/LibreOffice.h"
#include "office/OfficeProcess.h"
#include "readers/NativeReaders.h"

#include <QPlainTextEdit>

#include <csignal>

namespace {

using hostility::PipePath;
using hostility::Squatter;
using hostility::WaitUntilStopped;

// What the window did while it waited for the office: every 20 ms a repaint
// is asked for and its arrival counted. By default it waits while the wait
// window is shown.
class Watch : public QObject {
public:
    explicit Watch(TfrmMain& form, std::function<bool()> waiting = {}) : m_form(form), m_waiting(std::move(waiting))
    {
        qApp->installEventFilter(this);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Tick(); });
        m_timer.start();
    }
    ~Watch() override { qApp->removeEventFilter(this); }

    // Runs once, after this many ticks seen with the wait window up.
    std::function<void()> after;
    int afterTicks = 10;

    int ticksWaiting = 0;    // ticks seen while the wait window was shown
    int paintsWaiting = 0;   // repaints of the main window meanwhile

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == &m_form && Waiting())
            ++paintsWaiting;
        return false;
    }

private:
    bool Waiting() const
    {
        if (m_waiting)
            return m_waiting();
        auto* looking = m_form.findChild<TfrmLooking*>();
        return looking && looking->isVisible();
    }
    void Tick()
    {
        if (!Waiting())
            return;
        ++ticksWaiting;
        m_form.update();
        if (after && ticksWaiting >= afterTicks) {
            auto f = std::move(after);
            after = nullptr;
            f();
        }
    }

    TfrmMain& m_form;
    std::function<bool()> m_waiting;
    QTimer m_timer;
};

// The window's waits for the office, on the office's own path: a workbook
// read natively would not wait for it at all.
class OfficeWait : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        readers::SetNativeReading(false);
    }
    void TearDown() override
    {
        readers::SetNativeReading(true);
        MainWindow::TearDown();
        office::SetCallTimeLimit(office::kDefaultCallTimeLimit);
    }
};

// The office launched at start-up stops before it takes calls: the window is
// not frozen while the workbook waits for it. Once that office is gone, a new
// one lists the worksheets.
TEST_F(OfficeWait, AFrozenOfficeStartLeavesTheWindowDrawingWithItsWaitWindowShown)
{
    // Without the fix this would hang a whole minute, not five.
    office::SetCallTimeLimit(std::chrono::seconds(5));
    office::ShutdownOffice();
    Open();
    Click(bkNext);
    office::PrestartOffice();
    const pid_t launched = static_cast<pid_t>(office::CurrentOfficeInfo().launcherPid);
    ASSERT_GT(launched, 0);
    ::kill(launched, SIGSTOP);
    ASSERT_TRUE(WaitUntilStopped(launched));

    Watch watch(F());
    bool ended = false;
    watch.after = [&] {
        ended = true;
        ::kill(launched, SIGKILL);
    };
    Confirm(FirstBook());
    EXPECT_TRUE(ended) << "the window was frozen while the office was";
    EXPECT_GE(watch.ticksWaiting, 10);
    EXPECT_GE(watch.paintsWaiting, 5);
    EXPECT_EQ(Items(), QStringList({Q("Zeta"), Q("alpha"), Q("Sheet1")}));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_NE(office::CurrentOfficeInfo().launcherPid, launched);
}

// The office froze between the listing and the run: the check made before
// the run waits for it off the window's thread (10 s, the limit of that
// check), the window goes on drawing itself, and the run is made on a fresh
// office.
TEST_F(OfficeWait, AnOfficeFrozenBeforeTheRunLeavesTheWindowDrawing)
{
    OpenCriteriaPage();
    Grid()->setFocus();
    TypeRow(Q("2"), Q("3"));
    Key(Qt::Key_Tab);
    Click(bkNext);
    ASSERT_EQ(Page(), mpOutputParameters);
    const QString file = ChooseTextFileOutput();
    const pid_t frozen = static_cast<pid_t>(office::CurrentOfficeInfo().launcherPid);
    ASSERT_GT(frozen, 0);
    ::kill(frozen, SIGSTOP);
    ASSERT_TRUE(WaitUntilStopped(frozen));
    // Waiting: on the Working page, before the engine runs.
    Watch watch(F(), [this] { return Page() == mpWorking && !F().Running(); });
    Click(bkNext);
    EXPECT_GE(watch.ticksWaiting, 50) << "the window was frozen while the office was";
    EXPECT_GE(watch.paintsWaiting, 25);
    ASSERT_EQ(Page(), mpFinished);
    EXPECT_EQ(Pages().Control<QPlainTextEdit>("memResults")->toPlainText().split(QLatin1Char('\n')).value(0), Q("Your analysis was successfully completed."));
    EXPECT_EQ(ReadAll(file), QByteArray("2,3,25\r\n"));
    EXPECT_NE(office::CurrentOfficeInfo().launcherPid, frozen);
    EXPECT_TRUE(Messages().isEmpty());
}

// The pipe the office is to serve is held by somebody else: the failure comes
// at once, as a message naming the pipe, and the next choice works.
TEST_F(OfficeWait, ASquattedPipeIsToldAndTheNextChoiceWorks)
{
    office::ShutdownOffice();
    const QString name = QStringLiteral("ranvelo_gui_squatted_%1").arg(getpid());
    Squatter squatter;
    ASSERT_TRUE(squatter.Start(PipePath(name), getuid(), getgid(), true));
    office::OfficeProcess::SetNextPipeName(name);
    Open();
    Click(bkNext);
    Confirm(FirstBook());
    ASSERT_EQ(dialogs::ShownMessages().size(), 1);
    const TShownMessage shown = dialogs::ShownMessages()[0];
    EXPECT_EQ(shown.Title, Q("Ranvelo"));
    EXPECT_TRUE(shown.Text.startsWith(Q("Unable to launch Excel: "))) << shown.Text.toStdString();
    EXPECT_TRUE(shown.Text.contains(PipePath(name))) << shown.Text.toStdString();
    EXPECT_TRUE(Items().isEmpty());
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0) << "an office was left running";
    EXPECT_EQ(F().findChild<TfrmLooking*>(), nullptr);

    dialogs::ClearShown();
    Confirm(FirstBook());
    EXPECT_EQ(Items(), QStringList({Q("Zeta"), Q("alpha"), Q("Sheet1")}));
    EXPECT_TRUE(Messages().isEmpty());
}

} // namespace
