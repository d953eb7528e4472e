#pragma once

// The real main window under test: its workbooks made through the office,
// and the steps a user takes on its pages.

#include "FileDialogUser.h"
#include "GuiTest.h"

#include "app/WindowDriver.h"

#include "engine/unt_Checks.h"
#include "engine/unt_XLDataHeader.h"
#include "forms/frm_Main.h"
#include "office/Automation.h"
#include "widgets/CalcEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/FilenameEdit.h"
#include "widgets/RadioButton.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A workbook whose first worksheet holds a header and three records.
inline void MakeWorkbook(const QString& path, const QStringList& addedSheets)
{
    auto app = office::CreateApplication();
    office::Workbook* book = app->Add();
    for (const QString& name : addedSheets)
        book->AddWorksheet(name);
    office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
    sheet->SetCell(1, 1, Q("Key"));
    sheet->SetCell(1, 2, Q("Value"));
    for (int r = 2; r <= 4; ++r) {
        sheet->SetCell(r, 1, QString::number(r));
        sheet->SetCell(r, 2, QString::number(r * 10));
    }
    book->SaveAs(path);
    app->Quit();
}

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        books = new QTemporaryDir;
        // Added in first position each: the list reads Zeta, alpha, Sheet1.
        MakeWorkbook(FirstBook(), {Q("alpha"), Q("Zeta")});
        MakeWorkbook(SecondBook(), {Q("Other")});
    }
    static void TearDownTestSuite()
    {
        delete books;
        books = nullptr;
    }
    static QString BooksFolder() { return books->path() + QLatin1Char('/'); }
    static QString FirstBook() { return books->filePath(Q("data book.xls")); }
    static QString SecondBook() { return books->filePath(Q("second.xls")); }

    void SetUp() override { dialogs::ClearShown(); }
    void TearDown() override { form.reset(); }

    QString Ini() const { return dir.filePath(Q("ranvelo.INI")); }

    void Open()
    {
        form = std::make_unique<TfrmMain>(nullptr, Ini());
        ASSERT_TRUE(ShowActive(form.get()));
    }
    TfrmMain& F() { return *form; }
    // The window's pages, their controls found by name.
    windowdriver::MainPages Pages() { return windowdriver::MainPages(F()); }
    TMainPage Page() { return Pages().Page(); }
    void Click(TJvWizardButtonKind kind) { QTest::mouseClick(Pages().Button(kind), Qt::LeftButton); }
    // Chooses the file in the workbook edit's dialog (nullopt cancels it).
    void Confirm(std::optional<QString> path)
    {
        dialogs::SetNextFileName(std::move(path));
        QTest::mouseClick(Pages().WorkbookEdit()->BrowseButton(), Qt::LeftButton);
        // The wait window has come and gone: the window system gives the focus back.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&F()));
    }
    // Opens the edit's real dialog and chooses the file in it as a user does;
    // returns the dialog's file-type entries.
    QStringList ChooseInDialog(TFilenameEdit* edit, const QString& path)
    {
        QStringList entries;
        windowdriver::MainPages::BrowseInDialog(edit, [&](QFileDialog& dialog) {
            if (auto* types = dialog.findChild<QComboBox*>(Q("fileTypeCombo")))
                for (int i = 0; i < types->count(); ++i)
                    entries.append(types->itemText(i));
            ChooseInFileDialog(dialog, path);
        });
        // The dialog (and a workbook's wait window) gone, the window system gives the focus back.
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return entries;
    }
    // Picks a worksheet with the keyboard, as a user would.
    void Pick(const QString& name)
    {
        QComboBox* cbx = Pages().WorksheetList();
        cbx->setFocus();
        const int target = cbx->findText(name);
        ASSERT_GE(target, 0) << name.toStdString();
        while (cbx->currentIndex() < target)
            QTest::keyClick(cbx, Qt::Key_Down);
        while (cbx->currentIndex() > target)
            QTest::keyClick(cbx, Qt::Key_Up);
    }
    void Type(TCalcEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }
    // The parameter list's value of a key; nullopt when absent.
    std::optional<QString> Key(const QString& key)
    {
        for (const QString& line : F().Parameters->Strings())
            if (line.startsWith(key + QLatin1Char('='), Qt::CaseInsensitive))
                return line.mid(key.size() + 1);
        return std::nullopt;
    }
    QStringList Items()
    {
        QStringList items;
        QComboBox* cbx = Pages().WorksheetList();
        for (int i = 0; i < cbx->count(); ++i)
            items.append(cbx->itemText(i));
        return items;
    }
    QStringList Messages()
    {
        QStringList texts;
        for (const TShownMessage& m : dialogs::ShownMessages())
            texts.append(m.Title + Q(": ") + m.Text);
        return texts;
    }
    // Every step of the workbook page answered.
    void CompleteFilePage()
    {
        Confirm(FirstBook());
        Pick(Q("alpha"));
        Type(Pages().FirstDataRowEdit(), Q("2"));
        Type(Pages().RangeEdit(), Q("3"));
        Type(Pages().ValuesEdit(), Q("2"));
    }
    static QString PageError(const char* problem)
    {
        return Q("Warning: There is an error in the current page [%1].  Please correct this before continuing.")
            .arg(Q(problem));
    }

    // ---- The criteria page ----

    // The workbook page answered for a run on the worksheet "Zeta" (keys 2,
    // 3, 4 with values 20, 30, 40), or the one given, then Next to the
    // criteria page.
    void OpenCriteriaPage(const QString& book = FirstBook(), const QString& worksheet = Q("Zeta"))
    {
        Open();
        Click(bkNext);
        Confirm(book);
        AnswerRowsAndColumns(worksheet);
        dialogs::ClearShown();
    }
    // The workbook page's steps after the workbook: the worksheet, first data
    // row 2, range column 1, values column 2; then Next to the criteria page.
    void AnswerRowsAndColumns(const QString& worksheet)
    {
        Pick(worksheet);
        Type(Pages().FirstDataRowEdit(), Q("2"));
        // The edit shows "1" already: a change is what writes the key.
        Type(Pages().RangeEdit(), Q("9"));
        Type(Pages().RangeEdit(), Q("1"));
        Type(Pages().ValuesEdit(), Q("2"));
        Click(bkNext);
        ASSERT_EQ(Page(), mpAnalysisParameters);
    }
    TDBGrid* Grid() { return Pages().Control<TDBGrid>("dbgAnalysisParameters"); }
    TMemTable& Table() { return *F().cdsAnalysisParameters; }
    // Keys to whatever has the focus, as a user types them.
    void Keys(const QString& text)
    {
        // One at a time: the first key of a cell opens its editor, which takes the rest.
        for (const QChar c : text)
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
    void ClickRow(int row, int column = 0)
    {
        const QRect cell = Grid()->visualRect(Grid()->model()->index(row, column));
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    // A row typed from its first cell: "" leaves a cell untouched.
    void TypeRow(const QString& begin, const QString& end)
    {
        Keys(begin);
        Key(Qt::Key_Tab);
        Keys(end);
    }
    // The grid as shown: one "begin|end" per row, the indicator's row marked
    // ">" browsing, "I" editing, "*" inserting.
    QStringList Shown()
    {
        QStringList rows;
        QAbstractItemModel* m = Grid()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QString mark;
            switch (Grid()->RowIndicator(r)) {
            case TDBGrid::Indicator::Current: mark = Q(">"); break;
            case TDBGrid::Indicator::Edit: mark = Q("I"); break;
            case TDBGrid::Indicator::Insert: mark = Q("*"); break;
            case TDBGrid::Indicator::None: break;
            }
            rows.append(mark + m->index(r, 0).data().toString() + Q("|") + m->index(r, 1).data().toString());
        }
        return rows;
    }
    // The posted records, read from the table itself (browse state only).
    QStringList Posted()
    {
        TMemTable& t = Table();
        EXPECT_EQ(t.State(), dsBrowse);
        const int recNo = t.RecNo();
        QStringList rows;
        for (t.First(); !t.Eof(); t.Next())
            rows.append(t.Fields(0).AsString() + Q("|") + t.Fields(1).AsString());
        t.First();
        for (int i = 1; i < recNo; ++i)
            t.Next();
        return rows;
    }
    static QString ErrorBox() { return Q("Error: The beginning of the range must be less than the end of the range."); }
    void ClickRadio(QRadioButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(Scaled(7), button->height() / 2));
    }
    // Replaces an edit's text by typing, as a user does.
    void TypeInto(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // On the output page: "A Text File", comma separated, its name typed.
    QString ChooseTextFileOutput(const QString& name = QString())
    {
        const QString file = name.isEmpty() ? dir.filePath(Q("results file.txt")) : name;
        ClickRadio(Pages().Destination(TOutputDestination::TextFile));
        TypeInto(Pages().TextFileEdit()->Edit(), file);
        return file;
    }

    // Runs f once from inside the analysis, the first time the window lets
    // pending events through while the run lasts.
    void DuringRun(std::function<void()> f)
    {
        auto* timer = new QTimer(form.get());
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, f] {
            if (!F().Running())
                return;
            timer->stop();
            f();
        });
        timer->start();
    }

    static inline QTemporaryDir* books = nullptr;
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> form;
};

