// Reads each workbook given (files or folders of .xlsx and .ods) with the
// native reader of its format and with the office, and prints, a line a
// file, whether they agree: worksheet names, UsedRows, and every cell of the
// used area in the first columns. The differences are for a person to
// explain; nothing here decides a test.
//
//     native_diff [--columns N] PATH...

#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "readers/NativeReader.h"
#include "readers/ods/OdsReader.h"
#include "readers/xlsx/XlsxReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <map>

namespace {

std::unique_ptr<office::Workbook> OpenNative(const QString& path)
{
    // Whatever does not end in .ods goes to the xlsx reader. Files named on the command line are
    // not filtered by suffix, unlike those taken from a folder.
    if (path.endsWith(QLatin1String(".ods"), Qt::CaseInsensitive))
        return readers::ods::Open(path);
    return readers::xlsx::Open(path);
}

// The text near where it differs from the other, escaped to one line.
QString Shown(const QString& text, const QString& other)
{
    qsizetype at = 0;
    while (at < text.size() && at < other.size() && text[at] == other[at])
        ++at;
    // Up to 20 characters before the difference are kept for context: if the texts part at index
    // 30, characters 10 to 49 are shown. The limit of 40 counts characters before escaping.
    const qsizetype from = std::max<qsizetype>(0, at - 20);
    QString shown = text.mid(from, 40);
    // Backslashes are doubled first; done later, that would double the ones the other replacements
    // put in. Tabs and line ends have to go because the output has one line a file, with tabs
    // between its fields.
    shown.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QStringLiteral("'%1%2%3'").arg(from > 0 ? QStringLiteral("...") : QString(), shown,
                                           from + 40 < text.size() ? QStringLiteral("...") : QString());
}

// "" when both agree; else the first differences.
QString Compare(office::Workbook& native, office::Workbook& lo, int columns)
{
    QStringList differences;
    const int count = lo.WorksheetCount();
    QStringList nativeNames, loNames;
    for (int i = 1; i <= native.WorksheetCount(); ++i)
        nativeNames << native.WorksheetName(i);
    for (int i = 1; i <= count; ++i)
        loNames << lo.WorksheetName(i);
    // Order counts as well as spelling. Comparison stops here on a difference, since the loop
    // below opens each worksheet by name in both workbooks.
    if (nativeNames != loNames)
        return QStringLiteral("names: native [%1], office [%2]").arg(nativeNames.join(u'|'), loNames.join(u'|'));
    for (const QString& name : loNames) {
        office::Worksheet* a = native.OpenWorksheet(name);
        office::Worksheet* b = lo.OpenWorksheet(name);
        const int rows = b->UsedRows();
        if (a->UsedRows() != rows)
            differences << QStringLiteral("%1: UsedRows native %2, office %3").arg(name).arg(a->UsedRows()).arg(rows);
        // The longer of the two areas is walked, so rows that only one side has are compared too.
        const int last = std::max(rows, a->UsedRows());
        // The limit covers the whole workbook, not one worksheet: after four differences no more
        // cells are read, though later worksheets still have their used rows compared.
        for (int c = 1; c <= columns && differences.size() < 4; ++c)
            for (int r = 1; r <= last && differences.size() < 4; ++r) {
                const QString x = a->Cell(r, c);
                const QString y = b->Cell(r, c);
                if (x != y)
                    differences << QStringLiteral("%1!R%2C%3: native %4, office %5").arg(name).arg(r).arg(c).arg(Shown(x, y), Shown(y, x));
            }
    }
    return differences.join(QStringLiteral("; "));
}

} // namespace

int main(int argc, char** argv)
{
    // Writing to a pipe whose other end is gone then fails with an error instead of ending the
    // program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int columns = 64;
    // The option is recognised only as the first argument; anywhere else it would be taken for a
    // path.
    if (args.size() >= 2 && args[0] == QLatin1String("--columns")) {
        columns = args[1].toInt();
        args = args.mid(2);
    }
    QStringList files;
    for (const QString& a : args) {
        if (QFileInfo(a).isDir()) {
            // Only the folder itself is listed, not those inside it, and by name, so that two runs
            // print in the same order.
            for (const QFileInfo& f : QDir(a).entryInfoList({QStringLiteral("*.xlsx"), QStringLiteral("*.ods")}, QDir::Files, QDir::Name))
                files << f.absoluteFilePath();
        } else {
            files << QFileInfo(a).absoluteFilePath();
        }
    }
    std::map<QString, int> tally;
    // Started for the first file and kept for the next ones, as starting an office for each would
    // be slow.
    std::unique_ptr<office::Application> lo;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        QString outcome, detail;
        std::unique_ptr<office::Workbook> native;
        QString nativeWhy;
        try {
            native = OpenNative(path);
            // Every worksheet is read now, so that a refusal in one shows.
            for (int i = 1; i <= native->WorksheetCount(); ++i)
                native->OpenWorksheet(native->WorksheetName(i));
        } catch (const readers::ENotNative& e) {
            // One refused worksheet drops the whole workbook, even if others were read, so the
            // file counts as left to the office.
            native.reset();
            nativeWhy = QString::fromStdString(e.what());
        }
        try {
            if (!lo)
                lo = office::CreateApplication();
            // The office opens the file even when the native reader refused it; only this tells
            // "left to the office" from "both refuse".
            office::Workbook* book = lo->Open(path, office::OpenMode::ReadOnly);
            if (native) {
                detail = Compare(*native, *book, columns);
                outcome = detail.isEmpty() ? QStringLiteral("agree") : QStringLiteral("differ");
            } else {
                outcome = QStringLiteral("left to the office");
                detail = nativeWhy;
            }
            book->Close();
        } catch (const office::EOleError& e) {
            outcome = native ? QStringLiteral("office refuses, native reads") : QStringLiteral("both refuse");
            detail = e.Message();
            // After an error the application is given up, and the next file starts with a new one.
            lo.reset();
        }
        ++tally[outcome];
        std::printf("%s\t%s\t%s\n", qPrintable(name), qPrintable(outcome), qPrintable(detail));
        // Each result is out before the next file is begun, so a run that is broken off keeps its
        // lines.
        std::fflush(stdout);
    }
    // The application goes before the office behind it is shut down.
    lo.reset();
    office::ShutdownOffice();
    std::printf("--\n");
    for (const auto& [what, n] : tally)
        std::printf("%d\t%s\n", n, qPrintable(what));
    return 0;
}
