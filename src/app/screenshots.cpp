// Renders the real wizard window offscreen to PNG files for the README:
//   ranvelo-screenshots [folder]      (default: docs/screenshots)
// The workbook page is filled with a workbook made through the office, the
// criteria are typed into the grid, a text file is chosen on the output page,
// and a real run writes it.

#include "app/WindowDriver.h"
#include "forms/frm_Looking.h"
#include "forms/frm_Main.h"
#include "forms/frm_Preview.h"
#include "forms/frm_Results.h"
#include "office/Automation.h"
#include "widgets/CalcEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/RadioButton.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QPainter>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

void MakeWorkbook(const QString& path)
{
    auto app = office::CreateApplication();
    office::Workbook* book = app->Add();
    book->AddWorksheet(QStringLiteral("Notes"));
    book->AddWorksheet(QStringLiteral("Readings"));
    office::Worksheet* sheet = book->OpenWorksheet(QStringLiteral("Readings"));
    sheet->SetCell(1, 1, QStringLiteral("Station readings, March"));
    sheet->SetCell(2, 1, QStringLiteral("Depth"));
    sheet->SetCell(2, 2, QStringLiteral("Time"));
    sheet->SetCell(2, 3, QStringLiteral("Temperature"));
    for (int r = 3; r <= 40; ++r) {
        sheet->SetCell(r, 1, QString::number(r * 5));
        sheet->SetCell(r, 2, QString::number(r));
        sheet->SetCell(r, 3, QString::number(20.0 - r * 0.25));
    }
    book->SaveAs(path);
    app->Quit();
}

bool Save(QWidget* widget, const QString& path)
{
    QApplication::processEvents();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// Keys as a user types them into the focused control.
void Keys(const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        if (!target)
            return;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
    }
}

void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    if (QWidget* target = QApplication::focusWidget())
        QCoreApplication::sendEvent(target, &press);
}

// The workbook edit's own open dialog with its file-type list dropped down:
// the dialog and the list, which is a window of its own, in one picture.
bool SaveFileTypes(TFilenameEdit* edit, const QString& path)
{
    bool ok = false;
    windowdriver::MainPages::BrowseInDialog(edit, [&](QFileDialog& dialog) {
        dialog.resize(640, 400);
        auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        // The folder is read in the background.
        for (int i = 0; i < 200 && list && list->model()->rowCount(list->rootIndex()) < 3; ++i)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (!types)
            return;
        types->showPopup();
        QApplication::processEvents();
        QWidget* popup = types->view()->window();
        const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - dialog.mapToGlobal(QPoint(0, 0));
        const QRect whole = dialog.rect().united(QRect(at, popup->size()));
        QPixmap picture(whole.size());
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.drawPixmap(-whole.topLeft(), dialog.grab());
            painter.drawPixmap(at - whole.topLeft(), popup->grab());
        }
        types->hidePopup();
        ok = picture.save(path);
        std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
        dialog.reject();
    });
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    windowdriver::WindowSession session(argc, argv);

    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(out);
    bool ok = true;
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("Field data"));
        const QString workbook = dir.filePath(QStringLiteral("Field data/Station 7.xls"));
        MakeWorkbook(workbook);

        TfrmMain form(nullptr, dir.filePath(QStringLiteral("Ranvelo.INI")));
        const windowdriver::MainPages pages(form);
        form.show();
        ok &= Save(&form, out + QStringLiteral("/welcome.png"));

        pages.Press(bkNext);
        pages.Browse(pages.WorkbookEdit(), workbook);
        ok &= Save(&form, out + QStringLiteral("/workbook-confirmed.png"));
        // The dialog, opened again in the workbook's folder and cancelled; the
        // other formats' names beside it only to be listed.
        for (const char* name : {"Field data/Station 7 (2024).xlsx", "Field data/Station 8.ods", "Field data/notes.txt"})
            QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        ok &= SaveFileTypes(pages.WorkbookEdit(), out + QStringLiteral("/workbook-dialog.png"));
        pages.PickWorksheet(QStringLiteral("Readings"));
        pages.FirstDataRowEdit()->setText(QStringLiteral("3"));
        pages.RangeEdit()->setText(QStringLiteral("1"));
        pages.RangeEdit()->setText(QStringLiteral("2"));
        pages.ValuesEdit()->setText(QStringLiteral("3"));
        pages.ValuesEdit()->setFocus();
        ok &= Save(&form, out + QStringLiteral("/workbook.png"));

        // The worksheet preview beside the page, with a second look at a
        // first data row whose header row holds no field names.
        pages.Control<QPushButton>("btnPreview")->click();
        auto* previewRows = form.Preview()->findChild<QTableWidget*>(QStringLiteral("grdPreview"));
        for (int i = 0; i < 200 && previewRows->rowCount() == 0; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ok &= Save(form.Preview(), out + QStringLiteral("/preview.png"));
        pages.Control<QPushButton>("btnPreview")->click();

        // The wait window of the same page.
        {
            TfrmLooking looking(&form);
            looking.SetMessageText(QStringLiteral("Analyzing contents of Excel workbook."));
            looking.show();
            ok &= Save(&looking, out + QStringLiteral("/looking.png"));
        }

        // Criteria typed into the grid, the last row still being typed.
        form.activateWindow();
        for (int i = 0; i < 100 && !form.isActiveWindow(); ++i)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        pages.Press(bkNext);
        pages.Control<QRadioButton>("rbCeiling")->click();
        pages.CriteriaGrid()->setFocus();
        for (const char* row : {"3\t10\t", "11\t20\t", "21\t4"}) {
            const QStringList cells = QString::fromLatin1(row).split(QLatin1Char('\t'));
            for (int i = 0; i < cells.size(); ++i) {
                Keys(cells[i]);
                if (i + 1 < cells.size())
                    Key(Qt::Key_Tab);
            }
        }
        ok &= Save(&form, out + QStringLiteral("/criteria.png"));
        Keys(QStringLiteral("0"));

        // A real run to a text file beside the workbook; the Working page is
        // pictured while the second set is analysed.
        pages.Press(bkNext);
        pages.Destination(TOutputDestination::TextFile)->click();
        pages.Browse(pages.TextFileEdit(), dir.filePath(QStringLiteral("Field data/Station 7 ceilings.txt")));
        ok &= Save(&form, out + QStringLiteral("/output.png"));
        bool pictured = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!pictured && pages.PhaseInfo()->text().startsWith(QStringLiteral("Analyzing Set 2"))) {
                pictured = true;
                ok &= Save(&form, out + QStringLiteral("/working.png"));
            }
        });
        watch.start(0);
        pages.Press(bkNext);
        watch.stop();
        ok &= pictured;
        ok &= Save(&form, out + QStringLiteral("/finished.png"));

        // The results window the Finished page opens.
        pages.Control<QPushButton>("btnResults")->click();
        if (form.Results()) {
            form.Results()->show();
            ok &= Save(form.Results(), out + QStringLiteral("/results.png"));
        } else {
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
