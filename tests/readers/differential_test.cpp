// Every worksheet of every workbook of the corpus (its .xls and .xlsx), of
// .ods workbooks odfpy writes here, and of the corpus's .xlsx saved as .ods by
// the office, read by the native reader of its format and by the office: the
// names, the used rows and every cell of the used area must agree, or the
// native reader must hand the file (or the worksheet) to the office
// (ENotNative). The rules under which they may differ are the README's
// ("Native readers", "The differential test").

#include "OdfpyBooks.h"
#include "readers/NativeReaders.h"
#include "readers/ods/OdsReader.h"
#include "readers/xls/XlsReader.h"
#include "readers/xlsx/XlsxReader.h"

#include "office/Automation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const QString kCorpus = QStringLiteral(RANVELO_CORPUS);

// Where a file comes from: the corpus, odfpy (written here), or a corpus
// .xlsx the office saves as .ods here.
enum class Source { Corpus, Odfpy, OfficeOds };

struct CorpusFile {
    QString path; // for OfficeOds, the .xlsx the office converts
    std::string name; // for the test's own name
    Source source;
};

std::string TestName(const QString& text)
{
    std::string name = text.toStdString();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::vector<CorpusFile> CorpusFiles()
{
    std::vector<CorpusFile> files;
    for (const QString& ext : readers::NativeExtensions()) {
        QDir dir(kCorpus + QLatin1Char('/') + ext);
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            if (readers::NativeOpenerFor(info.filePath()) == nullptr)
                continue;
            files.push_back({info.filePath(), TestName(ext + QLatin1Char('_') + info.completeBaseName()), Source::Corpus});
        }
    }
    return files;
}

std::vector<CorpusFile> OdsFiles()
{
    std::vector<CorpusFile> files;
    for (const QString& name : odfpybooks::Names())
        files.push_back({name, TestName(QFileInfo(name).completeBaseName()), Source::Odfpy});
    QDir dir(kCorpus + QStringLiteral("/xlsx"));
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name))
        files.push_back({info.filePath(), TestName(QStringLiteral("office_") + info.completeBaseName()), Source::OfficeOds});
    return files;
}

// The test's own folder for the .ods files it writes, removed at its end.
class Scratch : public ::testing::Environment {
public:
    static QString Folder()
    {
        if (!dir) {
            dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ranvelo-differential-XXXXXX"));
            EXPECT_TRUE(dir->isValid());
        }
        return dir->path();
    }
    void TearDown() override;

    static std::unique_ptr<QTemporaryDir> dir;
};
std::unique_ptr<QTemporaryDir> Scratch::dir;

// What the files came to, per kind, printed at the end.
struct Tally {
    int files = 0, agree = 0, office = 0, refused = 0, worksheets = 0, sheetsToOffice = 0, stored = 0, storedFiles = 0;
};
std::map<std::string, Tally> g_tally;

void Scratch::TearDown()
{
    for (const auto& [kind, t] : g_tally)
        std::printf("[ tally    ] %s: %d files: %d read natively and agreeing (%d worksheets, %d more handed to the office), "
                    "%d handed to the office whole, %d refused by both; %d formula results stored otherwise in %d files\n",
                    kind.c_str(), t.files, t.agree, t.worksheets, t.sheetsToOffice, t.office, t.refused, t.stored, t.storedFiles);
    dir.reset();
}

[[maybe_unused]] ::testing::Environment* const g_scratch = ::testing::AddGlobalTestEnvironment(new Scratch);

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
    {QStringLiteral("xlsx"), &readers::xlsx::IsFormula},
    {QStringLiteral("ods"), &readers::ods::IsFormula},
};

bool IsFormula(const QString& path, office::Worksheet* sheet, int row, int column)
{
    const auto it = kFormulaQueries.find(QFileInfo(path).suffix().toLower());
    return it != kFormulaQueries.end() && it->second(sheet, row, column);
}

// The file to compare: the corpus's own, or one written here (empty, with
// the reason printed, when the office cannot make it).
QString FileOf(const CorpusFile& file)
{
    if (file.source == Source::Corpus)
        return file.path;
    const QString folder = Scratch::Folder();
    if (file.source == Source::Odfpy) {
        static const QString problem = odfpybooks::Write(folder);
        EXPECT_EQ(problem, QString()) << "odfpy's workbooks";
        return problem.isEmpty() ? folder + QLatin1Char('/') + file.path : QString();
    }
    const QString ods = folder + QLatin1Char('/') + QFileInfo(file.path).completeBaseName() + QStringLiteral(".ods");
    try {
        office::Workbook* book = Office().Open(file.path, office::OpenMode::ReadOnly);
        struct Closer {
            office::Workbook* b;
            ~Closer() { b->Close(); }
        } closer{book};
        book->SaveAs(ods);
    } catch (const office::EOleError& e) {
        std::printf("[ refused  ] %s: the office makes no .ods of it (%s)\n", qPrintable(QFileInfo(file.path).fileName()),
                    qPrintable(e.Message()));
        return {};
    }
    return ods;
}

const char* KindOf(const CorpusFile& file)
{
    switch (file.source) {
    case Source::Odfpy:
        return "ods by odfpy";
    case Source::OfficeOds:
        return "ods by the office";
    case Source::Corpus:
        break;
    }
    return QFileInfo(file.path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0 ? "xls" : "xlsx";
}

class Differential : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(Differential, NativeReaderReadsAsTheOfficeDoes)
{
    Tally& tally = g_tally[KindOf(GetParam())];
    ++tally.files;
    const QString path = FileOf(GetParam());
    if (path.isEmpty()) {
        ++tally.refused;
        return;
    }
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
        ++(book ? tally.office : tally.refused);
        return;
    }
    if (!book) {
        ++tally.refused;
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
    if (!HasFailure()) {
        ++tally.agree;
        tally.worksheets += int(officeNames.size()) - handedOver;
        tally.sheetsToOffice += handedOver;
        tally.stored += recalculated;
        tally.storedFiles += recalculated > 0;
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
INSTANTIATE_TEST_SUITE_P(Ods, Differential, ::testing::ValuesIn(OdsFiles()),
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
