#include "forms/frm_Main.h"

#include "engine/unt_XLDataHeader.h"
#include "forms/frm_MainLayout.h"
#include "forms/frm_Preview.h"
#include "office/Automation.h"
#include "toolkit/Messages.h"
#include "widgets/CalcEdit.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

// The worksheet preview beside the workbook page: what it shows follows the
// page's answers, and a row or column chosen in it answers the page's step.

using namespace frmmain;

namespace {

const QString PreviewShownKey = QStringLiteral("PreviewShown");

} // namespace

void TfrmMain::BuildPreview()
{
    btnPreview = new QPushButton(QStringLiteral("&Preview"), jvwpFileProperties);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnPreview->setCheckable(true);
    btnPreview->setToolTip(QStringLiteral("Shows the worksheet's first rows beside the window"));
    Place(btnPreview, 424, 147, 113, 23);
    lblColumnFields = new QLabel(jvwpFileProperties);
    lblColumnFields->setObjectName(QStringLiteral("lblColumnFields"));
    lblColumnFields->setTextFormat(Qt::PlainText);
    Place(lblColumnFields, 256, 252, 281, 16);
    frmPreview = new TfrmPreview(this);
    frmPreview->OnFirstDataRow = [this](int row) { PreviewFirstDataRow(row); };
    frmPreview->OnRangeColumn = [this](int column) { PreviewColumn(txtRange, column); };
    frmPreview->OnValueColumn = [this](int column) { PreviewColumn(txtValues, column); };
    connect(btnPreview, &QPushButton::toggled, this, [this](bool shown) { Guarded([&] { btnPreviewClick(shown); }); });
    // After the page's own steps, which keep their order; Enter stays Next.
    btnPreview->setAutoDefault(false);
    setTabOrder(txtValues, btnPreview);
}

void TfrmMain::btnPreviewClick(bool shown)
{
    m_iniSettingsMain->WriteString(PreviewShownKey, shown ? QStringLiteral("1") : QStringLiteral("0"));
    ShowPreviewForPage();
}

void TfrmMain::ShowPreviewForPage()
{
    // Pages are switched while the window is built, before the preview exists.
    if (!frmPreview || !m_iniSettingsMain)
        return;
    const bool wanted = m_iniSettingsMain->ReadString(PreviewShownKey, QStringLiteral("0")) == QStringLiteral("1");
    {
        const QSignalBlocker block(btnPreview);
        btnPreview->setChecked(wanted);
    }
    const bool shown = wanted && ActivePage() == mpFileProperties && isVisible();
    if (shown == frmPreview->isVisible())
        return;
    if (!shown) {
        frmPreview->hide();
        lblColumnFields->clear();
        return;
    }
    // Beside the window, on the side with more room, narrowed to fit it.
    const QRect frame = frameGeometry();
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(frame.topLeft(), QSize(4000, 4000));
    const int right = screen.right() - frame.right();
    const int left = frame.left() - screen.left();
    const int width = std::clamp(std::max(right, left), Scaled(320), Scaled(560));
    frmPreview->resize(width, frmPreview->height());
    frmPreview->move(right >= left ? frame.right() + 1 : std::max(screen.left(), frame.left() - width), frame.top());
    if (!m_previewBook)
        PreviewWorkbookChanged();
    frmPreview->show();
    LoadPreviewCells();
}

void TfrmMain::PreviewWorkbookChanged()
{
    m_previewBook = nullptr;
    m_previewApp.reset();
    m_previewPath.clear();
    frmPreview->SetCells({});
    if (!frmPreview->isVisible() && !btnPreview->isChecked())
        return;
    const QString path = Parameters->Item(xlkeys::ExcelFileName).AsString();
    if (path.isEmpty())
        return;
    // After the confirm has filled the list: the pick then finds the copy loaded.
    QTimer::singleShot(0, this, [this, path] {
        if (m_previewApp || Parameters->Item(xlkeys::ExcelFileName).AsString() != path)
            return;
        try {
            RunAside([&] {
                m_previewApp = office::CreateApplication();
                m_previewBook = m_previewApp->Open(path, office::OpenMode::ReadOnly);
            });
            m_previewPath = path;
        } catch (...) {
            // No preview for a workbook the office cannot load: the page says why when it matters.
            m_previewBook = nullptr;
            m_previewApp.reset();
        }
        LoadPreviewCells();
    });
}

void TfrmMain::LoadPreviewCells()
{
    if (!frmPreview->isVisible() && !btnPreview->isChecked())
        return;
    TSheetCells cells;
    // Only the copy of the workbook the list was read from, never one left from before.
    if (m_previewBook && m_previewPath == Parameters->Item(xlkeys::ExcelFileName).AsString()
        && cbxAnalysisWorksheet->currentIndex() >= 0) {
        try {
            office::Worksheet* sheet = m_previewBook->OpenWorksheet(cbxAnalysisWorksheet->currentText());
            for (int row = 1; row <= TfrmPreview::Rows; ++row) {
                QStringList line;
                for (int column = 1; column <= TfrmPreview::Columns; ++column)
                    line << sheet->Cell(row, column);
                cells.push_back(line);
            }
        } catch (...) {
            cells.clear();
        }
    }
    frmPreview->SetCells(cells);
    UpdatePreviewMarks();
}

void TfrmMain::UpdatePreviewMarks()
{
    if (!frmPreview)
        return;
    const bool rowOpen = txtFirstDataRow->isEnabled();
    const bool columnsOpen = txtRange->isEnabled();
    frmPreview->SetChoice(rowOpen ? txtFirstDataRow->Value() : 1, columnsOpen ? txtRange->Value() : 0,
                          columnsOpen ? txtValues->Value() : 0);
    lblColumnFields->setText(columnsOpen && frmPreview->isVisible() ? frmPreview->ColumnNames() : QString());
}

void TfrmMain::PreviewFirstDataRow(int row)
{
    if (!txtFirstDataRow->isEnabled() || row < TCalcEdit::MinValue || row > TCalcEdit::MaxValue)
        return;
    txtFirstDataRow->Answer(QString::number(row));
}

void TfrmMain::PreviewColumn(TCalcEdit* edit, int column)
{
    if (!edit->isEnabled() || column < TCalcEdit::MinValue || column > TCalcEdit::MaxValue)
        return;
    edit->Answer(QString::number(column));
}
