#include "forms/frm_Main.h"

#include "engine/unt_XLDataHeader.h"
#include "forms/frm_MainLayout.h"
#include "forms/frm_Results.h"
#include "toolkit/Messages.h"
#include "widgets/PathWrap.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

// The Working page, which runs the analysis and shows its phases, and the
// Finished page, which tells how it ended.

using namespace frmmain;

void TfrmMain::BuildWorkingPage()
{
    QWidget* page = jvwpWorking;
    AddChecklistImages(ilMain);
    jvInstallLabel = new TInstallLabel(page);
    QFont checklist = SansFont(8);
    checklist.setPixelSize(Scaled(13));
    jvInstallLabel->setFont(checklist);
    jvInstallLabel->SetImageList(&ilMain);
    jvInstallLabel->SetDefaultImage(0);
    QStringList lines;
    for (const QString& caption : AnalysisPhaseCaptions)
        lines.append(caption);
    jvInstallLabel->SetLines(lines);
    Place(jvInstallLabel, 40, 84, 273, 161);

    lblInstallAdditionalInfo = new QLabel(page);
    lblInstallAdditionalInfo->setTextFormat(Qt::PlainText);
    lblInstallAdditionalInfo->setAlignment(Qt::AlignCenter);
    Place(lblInstallAdditionalInfo, 40, 250, 481, 16);
    lblInstallAdditionalInfo->hide();

    pbrWorking = new QProgressBar(page);
    pbrWorking->setTextVisible(false);
    pbrWorking->setRange(0, 100);
    pbrWorking->setValue(0);
    Place(pbrWorking, 40, 272, 481, 25);
}

void TfrmMain::BuildFinishedPage()
{
    QWidget* page = jvwpFinished;
    // Takes the page's focus, so that the text shows no caret.
    txtFocus = new QLabel(page);
    txtFocus->setFocusPolicy(Qt::StrongFocus);
    Place(txtFocus, 4, 76, 4, 4);

    memResults = new QPlainTextEdit(page);
    memResultsLayout = TPathWrapLayout::Install(memResults);
    memResults->setFrameShape(QFrame::NoFrame);
    memResults->setFocusPolicy(Qt::ClickFocus);
    QPalette pal = memResults->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, pal.color(QPalette::Active, QPalette::Button));
    memResults->setPalette(pal);
    Place(memResults, 24, 82, 513, 240);
    setTabOrder(txtFocus, memResults);

    btnResults = new QPushButton(QStringLiteral("&Results..."), page);
    btnResults->setObjectName(QStringLiteral("btnResults"));
    btnResults->setToolTip(QStringLiteral("The results as a table and a chart"));
    Place(btnResults, 424, 296, 113, 23);
    btnResults->setAutoDefault(false);
    btnResults->hide();
    connect(btnResults, &QPushButton::clicked, this, [this] { Guarded([this] { btnResultsClick(); }); });
}

void TfrmMain::btnResultsClick()
{
    if (!XLData)
        return;
    // The table as the run left it, with the rows the engine counted per set.
    std::vector<TResultRow> rows;
    const std::vector<int64_t>& counts = XLData->SetRowCounts();
    TMemTable& criteria = *cdsAnalysisParameters;
    for (criteria.First(); !criteria.Eof(); criteria.Next()) {
        TResultRow row;
        row.Begin = criteria.Fields(0).AsString();
        row.End = criteria.Fields(1).AsString();
        row.Result = criteria.Fields(2).AsString();
        row.Value = criteria.Fields(2).IsNull() ? 0.0 : criteria.Fields(2).AsFloat();
        const std::size_t at = rows.size();
        row.Rows = at < counts.size() ? counts[at] : 0;
        rows.push_back(row);
    }
    criteria.First();
    const bool thisWorkbook = Parameters->Item(xlkeys::OutputType).AsInteger() == otThisWorkbook;
    const QString written = Parameters->Item(thisWorkbook ? xlkeys::ExcelFileName : xlkeys::OutputFileName).AsString();
    delete frmResults;
    frmResults = new TfrmResults(this, std::move(rows), written);
    frmResults->move(frameGeometry().center() - frmResults->rect().center());
    frmResults->show();
}

void TfrmMain::RunAnalysis()
{
    // One run at a time, on the engine there was when it started: nothing
    // handled while it runs can start another or replace the engine.
    if (m_running || !XLData)
        return;
    // The office is had first, off this thread, so that the window is not
    // frozen should it have to be started again or not answer; the user's
    // input waits meanwhile. Without it the run does not begin.
    // A run that only reads goes without it, unless a native reader hands
    // the workbook over, which then starts it.
    QString unavailable;
    try {
        if (TclsXLData::NeedsOffice(Parameters->Item(xlkeys::OutputType).AsInteger(), XLData->DataSet()->GetXLFileName()))
            RunAside([] { TzupXLDataset::WaitForApplication(); });
    } catch (const Exception& e) {
        unavailable = e.Message();
    }
    m_running = true;
    struct Finish {
        bool& running;
        ~Finish() { running = false; }
    } finish{m_running};

    pbrWorking->setMinimum(0);
    pbrWorking->setMaximum(AnalysisPhaseCount - 1);
    TclsXLData& engine = *XLData;
    const bool ok = unavailable.isEmpty()
        && engine.Execute(*Parameters, *cdsAnalysisParameters,
                          [this](TclsDataList& report) { AnalysisProgress(report); });
    const QString error = unavailable.isEmpty() ? engine.ErrorMessage() : unavailable;
    QStringList lines;
    if (ok) {
        jvwpFinished->SetSubtitle(QStringLiteral("The analysis was successfully completed"));
        lines << QStringLiteral("Your analysis was successfully completed.") << SavedToLine(*Parameters);
        btnResults->show();
    } else {
        jvwpFinished->SetSubtitle(QStringLiteral("The analysis was not successfully completed"));
        lines << QStringLiteral("Your analysis was not successfully completed.")
              << QStringLiteral("The following error was encountered:") << error;
    }
    for (int i = 0; i < 5; ++i)
        lines << QString();
    lines << QStringLiteral("Click Finish below to exit the Ranvelo.");
    memResultsLayout->SetPaths({Parameters->Item(xlkeys::OutputFileName).AsString(),
                                Parameters->Item(xlkeys::ExcelFileName).AsString()});
    memResults->setPlainText(lines.join(QLatin1Char('\n')));
    jvwMain->SelectNextPage();
}

void TfrmMain::AnalysisProgress(TclsDataList& report)
{
    const int phase = report.Item(xlkeys::Phase).AsInteger();
    jvInstallLabel->SetImage(phase, 1);
    lblInstallAdditionalInfo->setVisible(report.Item(xlkeys::AdditonalProcessInfo).HasValue());
    lblInstallAdditionalInfo->setText(report.Item(xlkeys::AdditonalProcessInfo).AsString());
    pbrWorking->setValue(phase);
    ProcessMessages();
}
