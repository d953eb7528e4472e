// Every worksheet of every workbook of the corpus read by the native reader
// of its format and by the office: the names, the used rows and every cell of
// the used area must agree, or the native reader must hand the file to the
// office (ENotNative). The rules under which they may differ are the
// README's ("Native readers").

#include "readers/NativeReaders.h"
#include "readers/xls/XlsReader.h"

#include "office/Automation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const QString kCorpus = QStringLiteral(RANVELO_CORPUS);

struct CorpusFile {
    QString path;
    std::string name; // for the test's own name
};

std::vector<CorpusFile> CorpusFiles()
{
    std::vector<CorpusFile> files;
    for (const QString& ext : readers::NativeExtensions()) {
        QDir dir(kCorpus + QLatin1Char('/') + ext);
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            if (readers::NativeOpenerFor(info.filePath()) == nullptr)
                continue;
            std::string name = (ext + QLatin1Char('_') + info.completeBaseName()).toStdString();
            for (char& c : name)
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    c = '_';
            files.push_back({info.filePath(), name});
        }
    }
    return files;
}

office::Application& Office()
{
    static std::unique_ptr<office::Application> app = [] {
        auto a = office::CreateApplication();
        a->SetDisplayAlerts(false);
        return a;
    }();
    return *app;
}

// Columns compared: the whole grid of an .xls, the first 1,024 of the others.
int ColumnsCompared(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0 ? 256 : 1024;
}

// Per format, whether a cell the native reader read holds a formula: its
// value is the result the file stores, which the office may have calculated
// anew (README, "Native readers", rule 1).
using FormulaQuery = bool (*)(office::Worksheet*, int, int);
const std::map<QString, FormulaQuery> kFormulaQueries = {
    {QStringLiteral("xls"), &readers::xls::IsFormula},
};

bool IsFormula(const QString& path, office::Worksheet* sheet, int row, int column)
{
    const auto it = kFormulaQueries.find(QFileInfo(path).suffix().toLower());
    return it != kFormulaQueries.end() && it->second(sheet, row, column);
}

class Differential : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(Differential, NativeReaderReadsAsTheOfficeDoes)
{
    const QString path = GetParam().path;
    std::unique_ptr<office::Workbook> native;
    QString notNative;
    try {
        native = readers::NativeOpenerFor(path)(path);
    } catch (const readers::ENotNative& e) {
        notNative = QString::fromUtf8(e.what());
    }
    office::Workbook* book = nullptr;
    QString officeFailure;
    try {
        book = Office().Open(path, office::OpenMode::ReadOnly);
    } catch (const office::EOleError& e) {
        officeFailure = e.Message();
    }
    if (!native) {
        std::printf("[ office   ] %s: %s\n", qPrintable(QFileInfo(path).fileName()), qPrintable(notNative));
        if (book)
            book->Close();
        return;
    }
    if (!book) {
        // A file the office refuses is read by nobody: the load never reaches a native reader alone.
        std::printf("[ refused  ] %s: the office cannot open it (%s)\n", qPrintable(QFileInfo(path).fileName()),
                    qPrintable(officeFailure));
        return;
    }
    struct Closer {
        office::Workbook* b;
        ~Closer() { b->Close(); }
    } closer{book};

    QStringList officeNames, nativeNames;
    for (int n = 1; n <= book->WorksheetCount(); ++n)
        officeNames << book->WorksheetName(n);
    for (int n = 1; n <= native->WorksheetCount(); ++n)
        nativeNames << native->WorksheetName(n);
    ASSERT_EQ(nativeNames, officeNames) << "worksheet names of " << qPrintable(path);

    int handedOver = 0;
    int recalculated = 0;
    for (const QString& name : officeNames) {
        office::Worksheet* mine = nullptr;
        try {
            mine = native->OpenWorksheet(name);
        } catch (const readers::ENotNative& e) {
            // The load of that worksheet goes to the office.
            std::printf("[ office   ] %s, worksheet %s: %s\n", qPrintable(QFileInfo(path).fileName()), qPrintable(name), e.what());
            ++handedOver;
            continue;
        }
        office::Worksheet* theirs = book->OpenWorksheet(name);
        ASSERT_EQ(mine->UsedRows(), theirs->UsedRows()) << "used rows of " << qPrintable(name) << " in " << qPrintable(path);
        const int rows = theirs->UsedRows();
        const int columns = ColumnsCompared(path);
        int differences = 0;
        for (int r = 1; r <= rows && differences < 5; ++r) {
            for (int c = 1; c <= columns && differences < 5; ++c) {
                const QString a = mine->Cell(r, c);
                const QString b = theirs->Cell(r, c);
                if (a != b && IsFormula(path, mine, r, c)) {
                    ++recalculated;
                    if (recalculated <= 3)
                        std::printf("[ stored   ] %s, worksheet %s, row %d, column %d: stored \"%s\", the office's \"%s\"\n",
                                    qPrintable(QFileInfo(path).fileName()), qPrintable(name), r, c, qPrintable(a.left(60)),
                                    qPrintable(b.left(60)));
                } else if (a != b) {
                    ++differences;
                    ADD_FAILURE() << qPrintable(path) << ", worksheet " << qPrintable(name) << ", row " << r << ", column " << c
                                  << ": native \"" << qPrintable(a) << "\", office \"" << qPrintable(b) << "\"";
                }
            }
        }
    }
    QString notes;
    if (handedOver)
        notes += QStringLiteral(", %1 read by the office").arg(handedOver);
    if (recalculated)
        notes += QStringLiteral(", %1 formula results the office calculated anew").arg(recalculated);
    std::printf("[ native   ] %s: %d worksheets%s\n", qPrintable(QFileInfo(path).fileName()), int(officeNames.size()),
                qPrintable(notes));
}

INSTANTIATE_TEST_SUITE_P(Corpus, Differential, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Differential);

TEST(DifferentialCorpus, IsThere)
{
    // A checkout of its own (under /tmp, say) has no corpus beside it: said, not failed.
    if (!QFileInfo(kCorpus).isDir())
        GTEST_SKIP() << "The workbook corpus is missing: no folder " << qPrintable(kCorpus)
                     << " (set RANVELO_CORPUS in CMake's cache to where it is); the readers were not compared on it";
    ASSERT_FALSE(CorpusFiles().empty()) << "The corpus folder " << qPrintable(kCorpus) << " holds no workbook a native reader reads";
}

} // namespace
