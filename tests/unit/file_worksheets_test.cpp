// The worksheets a workbook's file lists, read without the office: files
// written by odfpy and openpyxl (and by hand where no library writes them so).

#include "office/FileWorksheets.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

// Writes the fixtures into the folder given: every .ods and .xlsx lists the
// worksheets Data, a/b, x&y and a 40-character name.
const char* const kWriter = R"py(
import sys, os, zipfile, re
from xml.sax.saxutils import quoteattr
d = sys.argv[1]
names = ['Data', 'a/b', 'x&y', 'N' * 40]
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P
doc = OpenDocumentSpreadsheet()
for n in names:
    t = Table(name=n)
    for r in range(200):
        tr = TableRow()
        c = TableCell(valuetype='string')
        c.addElement(P(text='xmlns <table:table table:name="no">' if (n, r) == ('Data', 5) else 'v%d' % r))
        tr.addElement(c)
        t.addElement(tr)
    doc.spreadsheet.addElement(t)
doc.save(os.path.join(d, 'text.ods'))
def rewrite(src, dst, change):
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            zout.writestr(item, change(item.filename, zin.read(item.filename)))
# Without the cell that mentions a namespace: the tags are found by their bytes.
rewrite(os.path.join(d, 'text.ods'), os.path.join(d, 'plain.ods'),
        lambda f, b: b.replace(b'xmlns &lt;table:table table:name="no"&gt;', b'v5') if f == 'content.xml' else b)
# The table namespace under another prefix.
rewrite(os.path.join(d, 'plain.ods'), os.path.join(d, 'prefix.ods'),
        lambda f, b: re.sub(rb'([<\s/])table:', rb'\1t:', b).replace(b'xmlns:table=', b'xmlns:t=') if f == 'content.xml' else b)
rewrite(os.path.join(d, 'plain.ods'), os.path.join(d, 'nocontent.ods'), lambda f, b: b)
with zipfile.ZipFile(os.path.join(d, 'plain.ods')) as zin, zipfile.ZipFile(os.path.join(d, 'nocontent.ods'), 'w') as zout:
    for item in zin.infolist():
        if item.filename != 'content.xml':
            zout.writestr(item, zin.read(item.filename))
import openpyxl
wb = openpyxl.Workbook()
wb.active.title = 'Data'
for i in range(1, 4):
    wb.create_sheet('P%d' % i)
wb.save(os.path.join(d, 'book.xlsx'))
rewrite(os.path.join(d, 'book.xlsx'), os.path.join(d, 'names.xlsx'),
        lambda f, b: b.replace(b'"P1"', b'"a/b"').replace(b'"P2"', quoteattr('x&y').encode()).replace(b'"P3"', b'"' + b'N' * 40 + b'"')
        if f == 'xl/workbook.xml' else b)
data = open(os.path.join(d, 'plain.ods'), 'rb').read()
open(os.path.join(d, 'cut.ods'), 'wb').write(data[:len(data) // 2])
)py";

// One run of the script makes all the fixtures, as starting Python and loading its libraries is
// the slow part. The table then checks reading the names, and the last three checks cover
// comparing those names with what was loaded.
TEST(FileWorksheets, TheFilesOwnListIsReadWhateverWayItIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess p;
    // The arguments go to the interpreter as a list without a shell, so the script needs no
    // quoting. With -c the folder path arrives as sys.argv[1].
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kWriter), dir.path()});
    // Also false if the interpreter cannot be started, so the test stops here instead of failing
    // on each missing fixture.
    ASSERT_TRUE(p.waitForFinished(60000));
    // A Python exception, such as a library that is not installed, ends the script with a nonzero
    // code, and its traceback becomes the failure message.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The lists are compared in order, so the sheets must come back in the order of the file. The
    // slash, the ampersand that XML has to escape and the length of 40 each test a different way
    // to distort a name.
    const QStringList names{QStringLiteral("Data"), QStringLiteral("a/b"), QStringLiteral("x&y"), QString(40, QLatin1Char('N'))};
    // One text serves an archive without its content part, a truncated archive and a file that
    // does not exist.
    const QString unreadable = QStringLiteral("the list of its worksheets could not be read");
    // In every row either the names or the problem is empty: a file that cannot be read yields no
    // partial list.
    struct Case {
        const char* file;
        QStringList names;
        QString problem;
    };
    // The file cut.ods is the first half of plain.ods. A zip archive keeps its directory at the
    // end, so the cut file has lost it even though its first entries are still there.
    const std::vector<Case> cases{
        {"plain.ods", names, {}},
        {"text.ods", names, {}},   // a cell's text that looks like a tag
        {"prefix.ods", names, {}}, // another prefix for the table namespace
        {"names.xlsx", names, {}},
        {"nocontent.ods", {}, unreadable},
        {"cut.ods", {}, unreadable},
        {"missing.xlsx", {}, unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A failure comes back in Problem next to the names, so both are checked for each file.
        const office::TFileWorksheets listed = office::FileWorksheets(dir.filePath(QLatin1String(c.file)));
        EXPECT_EQ(listed.Names, c.names);
        EXPECT_EQ(listed.Problem, c.problem);
    }
    // What a save would lose: a name the office did not load, or one an Excel format cuts.
    EXPECT_EQ(office::LostWorksheetProblem(dir.filePath(QStringLiteral("plain.ods")), names), QString());
    // The second argument stands for the names the office loaded. Sheet2 is in the place of a/b,
    // so a/b is the name reported. The 40-character name causes no complaint, since this file is
    // not an Excel one.
    EXPECT_EQ(office::LostWorksheetProblem(dir.filePath(QStringLiteral("plain.ods")),
                                           {QStringLiteral("Data"), QStringLiteral("Sheet2"), QStringLiteral("x&y"), names.last()}),
              QStringLiteral("its worksheet \"a/b\" would not be kept under that name (the office loaded no worksheet named "
                             "so); the file was left as it was"));
    // Here every name was loaded, so only length can be the problem: 40 characters exceed the 31
    // that Excel keeps. The same list passed for plain.ods above, so the limit depends on the
    // format of the file.
    EXPECT_EQ(office::LostWorksheetProblem(dir.filePath(QStringLiteral("names.xlsx")), names),
              QStringLiteral("its worksheet \"%1\" would be saved cut to 31 characters, the most an Excel workbook "
                             "keeps; the file was left as it was")
                  .arg(names.last()));
}

} // namespace
