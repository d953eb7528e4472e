// The checks a run passes before the engine starts, shared by the wizard and
// ranvelo-batch: texts, order, existing files and the stored output keys.

#include "engine/cls_DataList.h"
#include "engine/unt_Checks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh fixture, so files made by one test are not there for the next. Two
// one-byte files stand on disk before a test body starts. The two "new" paths point into the same
// folder but are not created here, so the checks meet both the existing and the missing case on a
// real file system.
class RunChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test decides
        // anything about paths in a folder that could not be made. The same holds for a failure
        // inside Touch when SetUp calls it.
        ASSERT_TRUE(dir.isValid());
        Touch(existingBook);
        Touch(existingText);
    }

    // Creates the file, or truncates it if it is there, and closes it when f goes out of scope.
    // ASSERT_TRUE needs a function returning void, and on failure it leaves Touch alone: a test
    // that calls this directly runs on with the failure recorded.
    void Touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in order of declaration. For the same reason context has to follow listed and
    // existingBook. The folder and its contents are removed when the fixture is destroyed.
    QTemporaryDir dir;
    const QString existingBook = dir.filePath(QStringLiteral("old book.xls"));
    const QString existingText = dir.filePath(QStringLiteral("old.txt"));
    const QString newBook = dir.filePath(QStringLiteral("new.xls"));
    const QString newText = dir.filePath(QStringLiteral("new.txt"));
    // Mixed case on purpose: "dATA" and "\tSHEET2" in the tables have to match these names without
    // regard to case and after trimming.
    const QStringList listed = {QStringLiteral("Data"), QStringLiteral("Sheet2")};
    // The analysed workbook is the existing one; two criteria sets.
    const TOutputContext context{listed, existingBook, 2};
};

using D = TOutputDestination;
using F = TOutputFormat;
using S = TOutputStep;
using C = TOutputControl;

// Runs one table through DecideOutput and OutputPageComplete, so the outcome and the page's
// completeness cannot drift apart. The order of the checks shows in the rows. With neither format
// nor name, the format is asked for first. With an existing text file and no format, the overwrite
// question comes before the missing format, while a new text file without a format is refused.
TEST_F(RunChecks, NextOnTheOutputPageFollowsTheOutcomeTable)
{
    const QString sep = QStringLiteral("  ");
    struct Case {
        const char* what;
        // Filled by position in the rows: destination, worksheet for this workbook, other
        // workbook, worksheet in that workbook, text file, format. The two worksheet names are
        // separate fields, so a name put in the wrong slot reads as blank for the chosen
        // destination.
        TOutputChoice choice;
        TOutputStep step;
        QString text; // the question or the problem
        TOutputControl focus;
    };
    const Case cases[] = {
        {"nothing chosen", {D::None, {}, {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("You must select one of the output options."), C::OutputToNewWorksheet},
        {"worksheet blank", {D::ThisWorkbook, QStringLiteral(" \t"), {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("You must enter a worksheet name."), C::NewWorksheetName},
        {"worksheet listed, other case", {D::ThisWorkbook, QStringLiteral("dATA"), {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("This worksheet already exists."), C::NewWorksheetName},
        {"listed once trimmed, as the engine uses it", {D::ThisWorkbook, QStringLiteral(" Data "), {}, {}, {}, F::None},
         S::Refuse, QStringLiteral("This worksheet already exists."), C::NewWorksheetName},
        {"new worksheet", {D::ThisWorkbook, QStringLiteral("Results"), {}, {}, {}, F::None}, S::Store, {}, C::None},
        {"workbook blank", {D::OtherWorkbook, {}, {}, QStringLiteral("R"), {}, F::None}, S::Refuse,
         QStringLiteral("You must specify the name of the workbook in which to store your results."), C::NewWorkbook},
        {"workbook exists, worksheet blank: refused, never its first worksheet",
         {D::OtherWorkbook, {}, existingBook, QStringLiteral(" \t "), {}, F::None}, S::Refuse,
         QStringLiteral("You must specify the name of the worksheet in which to store your results."),
         C::NewWorkbookWorksheetName},
        {"workbook exists", {D::OtherWorkbook, {}, existingBook, QStringLiteral("R"), {}, F::None}, S::AskAddToWorkbook,
         QStringLiteral("The file old book.xls already exists.  Do you wish to add the results to it?"), C::NewWorkbook},
        {"new workbook, worksheet blank", {D::OtherWorkbook, {}, newBook, QStringLiteral(" "), {}, F::None}, S::Refuse,
         QStringLiteral("You must specify the name of the worksheet in which to store your results."),
         C::NewWorkbookWorksheetName},
        {"new workbook", {D::OtherWorkbook, {}, newBook, QStringLiteral("R"), {}, F::None}, S::Store, {}, C::None},
        {"text, no format, no name", {D::TextFile, {}, {}, {}, {}, F::None}, S::Refuse,
         QStringLiteral("You must specify the file format that you would like to use."), C::CSV},
        {"text, name blank", {D::TextFile, {}, {}, {}, QStringLiteral(" "), F::CommaSeparated}, S::Refuse,
         QStringLiteral("You must specify the name of the text file in which to store your results."), C::TextFile},
        {"text file exists", {D::TextFile, {}, {}, {}, existingText, F::CrLf}, S::AskOverwriteTextFile,
         QStringLiteral("The file old.txt already exists.  Do you wish to overwrite it?"), C::TextFile},
        {"text file exists, no format", {D::TextFile, {}, {}, {}, existingText, F::None}, S::AskOverwriteTextFile,
         QStringLiteral("The file old.txt already exists.  Do you wish to overwrite it?"), C::TextFile},
        {"new text file, no format", {D::TextFile, {}, {}, {}, newText, F::None}, S::Refuse,
         QStringLiteral("You must specify the file format that you would like to use."), C::CSV},
        {"new text file", {D::TextFile, {}, {}, {}, newText, F::CommaSeparated}, S::Store, {}, C::None},
    };
    // The EXPECT checks let the loop go on after a mismatch, and the trace names the row, so one
    // run reports all rows that differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TOutputDecision d = DecideOutput(c.choice, context);
        EXPECT_EQ(d.Step, c.step);
        // A page with a question still open is not complete: the expected value is true for Store
        // and false for both Refuse and the two Ask steps.
        EXPECT_EQ(OutputPageComplete(c.choice, context), c.step == S::Store);
        // A refusal fills Problem and a question fills Question and QuestionFocus, so the expected
        // text is compared with the field that belongs to the step. Rows that expect Store leave
        // text empty, as neither field is compared for them.
        if (c.step == S::Refuse) {
            EXPECT_EQ(d.Problem.Text, c.text);
            EXPECT_EQ(d.Problem.Focus, c.focus);
        } else if (c.step != S::Store) {
            EXPECT_EQ(d.Question, c.text);
            EXPECT_EQ(d.QuestionFocus, c.focus);
        }
    }
}

TEST_F(RunChecks, AWorkbookNamedWithoutItsExtensionIsStillAskedAbout)
{
    // The workbook is saved with the .xls extension forced, so "old book" would add to "old book.xls".
    const TOutputChoice choice{D::OtherWorkbook, {}, dir.filePath(QStringLiteral("old book")), QStringLiteral("R"), {},
                               F::None};
    // The check has to look for the name that will be saved. The path as typed, ending in "old
    // book", does not exist; testing it unchanged would give Store and add to the existing file
    // without asking. The question shows the completed file name without its folder.
    const TOutputDecision d = DecideOutput(choice, context);
    EXPECT_EQ(d.Step, S::AskAddToWorkbook);
    EXPECT_EQ(d.Question, QStringLiteral("The file old book.xls already exists.  Do you wish to add the results to it?"));
}

// The run reads a file name from the parameter list, trimmed: the checks
// judge that name, so "old.txt " is asked about as old.txt, which the run
// would replace.
TEST_F(RunChecks, OutputFileNamesAreJudgedAsTheRunNamesThem)
{
    // This refusal shows the whole path, while the two questions below show just the file name.
    // The path is the trimmed one: "new.csv " is typed and new.csv is reported. No such file
    // exists, so the refusal rests on the name alone.
    const QString csvText = QStringLiteral("The file %1 is a CSV file: results are added only to Excel workbooks "
                                           "(.xls), because saving a CSV file would rewrite its values.")
                                .arg(dir.filePath(QStringLiteral("new.csv")));
    const QString overwrite = QStringLiteral("The file old.txt already exists.  Do you wish to overwrite it?");
    const QString add = QStringLiteral("The file old book.xls already exists.  Do you wish to add the results to it?");
    struct Case {
        const char* what;
        TOutputChoice choice;
        TOutputStep step;
        QString text;
    };
    // Trimming has to come before the extension is added. For "old book " the result is then "old
    // book.xls", which exists and leads to the question. The other way round, "old book .xls"
    // would be looked for, not found, and taken as a new workbook.
    const Case cases[] = {
        {"text file, blank after", {D::TextFile, {}, {}, {}, existingText + QStringLiteral(" "), F::CommaSeparated},
         S::AskOverwriteTextFile, overwrite},
        {"text file, tab before and line end after",
         {D::TextFile, {}, {}, {}, QStringLiteral("\t") + existingText + QStringLiteral("\r\n"), F::CrLf},
         S::AskOverwriteTextFile, overwrite},
        {"workbook, blanks after", {D::OtherWorkbook, {}, existingBook + QStringLiteral("  "), QStringLiteral("R"), {}, F::None},
         S::AskAddToWorkbook, add},
        {"workbook without its extension, blank after",
         {D::OtherWorkbook, {}, dir.filePath(QStringLiteral("old book ")), QStringLiteral("R"), {}, F::None},
         S::AskAddToWorkbook, add},
        {"CSV file as results workbook, blank after",
         {D::OtherWorkbook, {}, dir.filePath(QStringLiteral("new.csv ")), QStringLiteral("R"), {}, F::None}, S::Refuse,
         csvText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TOutputDecision d = DecideOutput(c.choice, context);
        EXPECT_EQ(d.Step, c.step);
        EXPECT_EQ(c.step == S::Refuse ? d.Problem.Text : d.Question, c.text);
    }
    // The folder remembered is the one written to.
    EXPECT_EQ(OutputFolder({D::TextFile, {}, {}, {}, QStringLiteral(" /a/b/old.txt "), F::CommaSeparated}),
              QStringLiteral("/a/b/"));
}

// Every name the file system takes can be written; a longer one is refused
// with the limit, before anything is written.
TEST_F(RunChecks, TextFileNamesUpToTheFileSystemsLimit)
{
    // The limit is asked of the file system that holds the temporary folder, as it can differ
    // between file systems. pathconf returns -1 when it fails or has no limit to give. The
    // assertion after it stops the test then, and also keeps limit - 4 positive as a string
    // length.
    const long limit = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(limit, 4);
    // With a limit of 255 this is 251 letters and ".txt", 255 bytes in all, the longest name that
    // still fits. One more "n" in front makes 256 and is refused.
    const QString fits = QString(limit - 4, QLatin1Char('n')) + QStringLiteral(".txt");
    // Characters are not bytes: each of these takes two.
    const QString accented = QString((limit + 1) / 2, QChar(0xE9));
    const QString tooLong = QStringLiteral("The file %1 has a name of %2 bytes: the file system of its folder takes "
                                           "names of at most %3 bytes.");
    const struct {
        QString name;
        TOutputStep step;
        QString problem;
    } cases[] = {
        {fits, S::Store, {}},
        {QString(8, QChar(0xE9)), S::Store, {}},
        {QStringLiteral("n") + fits, S::Refuse,
         tooLong.arg(dir.filePath(QStringLiteral("n") + fits), QString::number(limit + 1), QString::number(limit))},
        {accented, S::Refuse,
         tooLong.arg(dir.filePath(accented), QString::number(accented.toUtf8().size()), QString::number(limit))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const TOutputChoice choice{D::TextFile, {}, {}, {}, dir.filePath(c.name), F::CommaSeparated};
        // The limit applies to the last part of the path, not to the path as a whole: dir.filePath
        // puts the folder in front, and the name that fills the limit exactly is still stored.
        // Accepted names must also leave Problem.Text empty, since it is compared for all rows.
        const TOutputDecision d = DecideOutput(choice, context);
        EXPECT_EQ(d.Step, c.step);
        EXPECT_EQ(d.Problem.Text, c.problem);
    }
}

// Refusals that keep a file or a worksheet from harm come before any
// question, whatever the page's own order would ask first.
TEST_F(RunChecks, RefusalsThatProtectFilesAndWorksheetsComeFirst)
{
    const QString folder = dir.filePath(QStringLiteral("folder"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    const QString toDevice = dir.filePath(QStringLiteral("to-null"));
    const QString toBook = dir.filePath(QStringLiteral("to-book.txt"));
    const QString bookLink = dir.filePath(QStringLiteral("hard.txt"));
    const QString toText = dir.filePath(QStringLiteral("to-old.txt"));
    const QString dangling = dir.filePath(QStringLiteral("dangling.txt"));
    // The capital extension shows that CSV files are recognised without regard to case, both as
    // the analysed workbook and as the results workbook.
    const QString csvBook = dir.filePath(QStringLiteral("old.CSV"));
    Touch(csvBook);
    ASSERT_TRUE(QDir().mkdir(folder));
    // A named pipe exists as far as the file system is concerned, so without its own refusal it
    // would get the overwrite question. Opening a pipe for writing can also block until something
    // reads from it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), toDevice));
    // A symbolic link has its own path but leads to the analysed workbook, so comparing the typed
    // path with the workbook's path finds no match. The link has to be resolved first.
    ASSERT_TRUE(QFile::link(existingBook, toBook));
    // A hard link is a second name for the same file, with no target to resolve, so even fully
    // resolved paths differ. Only the identity of the file itself, its device and inode, tells
    // that writing here would destroy the analysed workbook.
    ASSERT_EQ(::link(QFile::encodeName(existingBook).constData(), QFile::encodeName(bookLink).constData()), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("old.txt"), toText)); // relative, as ln -s makes it
    // The folder "nowhere" is not created, so the link has no file behind it. There is nothing to
    // overwrite, and the expected step is Store without a question.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere/x.txt")), dangling));

    // 65536 sets need one row each plus the header, 65537 in all, one more than the sheet has.
    // With 65535 sets the total is exactly 65536 and the row in the table expects Store.
    const QString rowsText = QStringLiteral(
        "The worksheet \"R\" cannot hold the results: they need 65537 rows (a header and 65536 result rows), and a "
        "worksheet of an .xls workbook has 65,536 rows.");
    auto csvText = [](const QString& file) {
        return QStringLiteral("The file %1 is a CSV file: results are added only to Excel workbooks (.xls), because "
                              "saving a CSV file would rewrite its values.")
            .arg(file);
    };
    auto notRegular = [](const QString& file, const char* kind) {
        return QStringLiteral("The file %1 is %2: the results can only replace a regular file.")
            .arg(file, QLatin1String(kind));
    };
    // The message names the path the user typed, not the file it leads to, so for a link the text
    // shows the link's own name.
    auto isTheWorkbook = [](const QString& file) {
        return QStringLiteral("The file %1 is the workbook being analysed: the results cannot replace it.").arg(file);
    };
    // The number of sets and the analysed workbook vary by row here, so the fixture's context
    // cannot be used; the loop builds one for each row.
    struct Case {
        const char* what;
        TOutputChoice choice;
        qint64 sets;
        QString analysed;
        TOutputStep step;
        QString text;
        TOutputControl focus;
    };
    // Several rows set two problems against each other to fix their order. A bad worksheet name or
    // too many sets in an existing workbook is refused before the question about adding to it. A
    // CSV file as results workbook is refused before the missing worksheet name. The focus follows
    // the field at fault, so the same row-limit text goes to a different edit for each workbook
    // destination.
    const Case cases[] = {
        {"trailing blank", {D::ThisWorkbook, QStringLiteral("data "), {}, {}, {}, F::None}, 2, existingBook, S::Refuse,
         QStringLiteral("This worksheet already exists."), C::NewWorksheetName},
        {"leading tab, other case", {D::ThisWorkbook, QStringLiteral("\tSHEET2"), {}, {}, {}, F::None}, 2, existingBook,
         S::Refuse, QStringLiteral("This worksheet already exists."), C::NewWorksheetName},
        {"a name Excel refuses", {D::ThisWorkbook, QStringLiteral(" history"), {}, {}, {}, F::None}, 2, existingBook,
         S::Refuse, QStringLiteral("The worksheet name \"history\" is reserved by Excel."), C::NewWorksheetName},
        {"65,535 sets fill a new worksheet", {D::ThisWorkbook, QStringLiteral("R"), {}, {}, {}, F::None}, 65535,
         existingBook, S::Store, {}, C::None},
        {"65,536 sets do not", {D::ThisWorkbook, QStringLiteral("R"), {}, {}, {}, F::None}, 65536, existingBook,
         S::Refuse, rowsText, C::NewWorksheetName},
        {"the analysed workbook is a CSV file", {D::ThisWorkbook, QStringLiteral("R"), {}, {}, {}, F::None}, 2, csvBook,
         S::Refuse, csvText(csvBook), C::NewWorksheetName},
        {"existing workbook, a name Excel refuses", {D::OtherWorkbook, {}, existingBook, QStringLiteral("a/b"), {}, F::None},
         2, existingBook, S::Refuse,
         QStringLiteral("The worksheet name \"a/b\" contains /: a worksheet name cannot contain any of [ ] : * ? / \\."),
         C::NewWorkbookWorksheetName},
        {"existing workbook, too many sets", {D::OtherWorkbook, {}, existingBook, QStringLiteral("R"), {}, F::None}, 65536,
         existingBook, S::Refuse, rowsText, C::NewWorkbookWorksheetName},
        {"existing CSV file as results workbook", {D::OtherWorkbook, {}, csvBook, QStringLiteral("R"), {}, F::None}, 2,
         existingBook, S::Refuse, csvText(csvBook), C::NewWorkbook},
        {"new CSV file as results workbook", {D::OtherWorkbook, {}, dir.filePath("new.csv"), QStringLiteral("R"), {}, F::None},
         2, existingBook, S::Refuse, csvText(dir.filePath("new.csv")), C::NewWorkbook},
        {"new CSV file as results workbook, worksheet blank", {D::OtherWorkbook, {}, dir.filePath("new.csv"), {}, {},
         F::None}, 2, existingBook, S::Refuse, csvText(dir.filePath("new.csv")), C::NewWorkbook},
        {"text file is the analysed workbook", {D::TextFile, {}, {}, {}, existingBook, F::CommaSeparated}, 2, existingBook,
         S::Refuse, isTheWorkbook(existingBook), C::TextFile},
        {"text file links to the analysed workbook", {D::TextFile, {}, {}, {}, toBook, F::CommaSeparated}, 2, existingBook,
         S::Refuse, isTheWorkbook(toBook), C::TextFile},
        {"text file is a hard link of the analysed workbook", {D::TextFile, {}, {}, {}, bookLink, F::CrLf}, 2,
         existingBook, S::Refuse, isTheWorkbook(bookLink), C::TextFile},
        {"text file is a folder", {D::TextFile, {}, {}, {}, folder, F::CommaSeparated}, 2, existingBook, S::Refuse,
         notRegular(folder, "a folder"), C::TextFile},
        {"text file is a named pipe", {D::TextFile, {}, {}, {}, fifo, F::CommaSeparated}, 2, existingBook, S::Refuse,
         notRegular(fifo, "a named pipe"), C::TextFile},
        {"text file links to a device", {D::TextFile, {}, {}, {}, toDevice, F::CommaSeparated}, 2, existingBook,
         S::Refuse, notRegular(toDevice, "a device"), C::TextFile},
        {"text file links to a text file", {D::TextFile, {}, {}, {}, toText, F::CommaSeparated}, 2, existingBook,
         S::AskOverwriteTextFile, QStringLiteral("The file to-old.txt already exists.  Do you wish to overwrite it?"),
         C::TextFile},
        {"text file links to nothing yet", {D::TextFile, {}, {}, {}, dangling, F::CommaSeparated}, 2, existingBook,
         S::Store, {}, C::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The context takes the analysed workbook before the number of sets, the reverse of the
        // order in the Case rows.
        const TOutputContext here{listed, c.analysed, c.sets};
        const TOutputDecision d = DecideOutput(c.choice, here);
        EXPECT_EQ(d.Step, c.step);
        EXPECT_EQ(OutputPageComplete(c.choice, here), c.step == S::Store);
        if (c.step == S::Refuse) {
            EXPECT_EQ(d.Problem.Text, c.text);
            EXPECT_EQ(d.Problem.Focus, c.focus);
            // The page's report names the same problem.
            EXPECT_EQ(OutputPageProblem(c.choice, here).Text, c.text);
        } else if (c.step != S::Store) {
            EXPECT_EQ(d.Question, c.text);
            EXPECT_EQ(d.QuestionFocus, c.focus);
        }
    }
}

// The window's workbook destinations are decided by the same checks as
// ranvelo-batch's: a link that another user (nobody) made in a sticky folder
// everyone can write to is refused as the analysed workbook of "This
// Workbook" and as "A Different Workbook", whether it leads to a workbook or
// nowhere, and the focus goes to the edit that named it.
TEST_F(RunChecks, AnotherUsersLinkInAStickyFolderIsNoWorkbookDestination)
{
    // Giving a link to another user needs root's rights, so for an ordinary user the test is
    // skipped rather than failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that belongs to another user";
    // getpwnam returns a pointer to storage that a later call may overwrite. The user id is read
    // through it in plant, and both links are made before the checks run.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const QString sticky = dir.filePath(QStringLiteral("sticky"));
    ASSERT_TRUE(QDir().mkdir(sticky));
    // 01777 is write access for everyone plus the sticky bit, as on /tmp. It is set with chmod
    // because the mode given to a new folder is cut down by the process's umask, while chmod sets
    // it exactly.
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    // Makes a link in the sticky folder, hands it to nobody and returns its path. lchown changes
    // the owner of the link itself, where chown would follow it to the workbook; a group of -1
    // leaves the group as it is. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    auto plant = [&](const QString& target, const char* name) {
        const QString link = sticky + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QFile::link(target, link));
        EXPECT_EQ(::lchown(QFile::encodeName(link).constData(), nobody->pw_uid, gid_t(-1)), 0);
        return link;
    };
    const QString theirs = plant(existingBook, "theirs.xls");
    // Named without its extension, as the window lets a user type it: saved as .xls.
    const QString dangling = plant(dir.filePath(QStringLiteral("made.xls")), "dangling.xls");
    auto refusal = [&](const QString& link) {
        return QStringLiteral("The file %1 is a link that another user made in %2, a folder that everyone can write "
                              "to: such a link is not followed.")
            .arg(link, sticky);
    };
    TOutputChoice here;
    here.Destination = D::ThisWorkbook;
    here.NewWorksheetName = QStringLiteral("R");
    // Here the foreign link is the analysed workbook, which is also where "This Workbook" would
    // write. The worksheet name "R" is acceptable in itself, so the refusal can come only from the
    // link. The focus still goes to the worksheet name, the edit that belongs to this destination.
    const TOutputContext analysedThere{listed, theirs, 2};
    TOutputDecision decision = DecideOutput(here, analysedThere);
    EXPECT_EQ(decision.Step, S::Refuse);
    EXPECT_EQ(decision.Problem.Text, refusal(theirs));
    EXPECT_EQ(decision.Problem.Focus, C::NewWorksheetName);
    // The first path leads to an existing workbook and would otherwise get the question about
    // adding to it. The second leads to nothing and would otherwise pass as a new workbook. Both
    // must be refused, so the link's owner is judged whether or not its target exists.
    for (const QString& typed : {theirs, sticky + QStringLiteral("/dangling")}) {
        SCOPED_TRACE(typed.toStdString());
        TOutputChoice there;
        there.Destination = D::OtherWorkbook;
        there.NewWorkbook = typed;
        there.NewWorkbookWorksheetName = QStringLiteral("R");
        decision = DecideOutput(there, context);
        EXPECT_EQ(decision.Step, S::Refuse);
        // For the path typed as "dangling" the refusal names dangling.xls. The extension has to be
        // added before the link is examined, because no entry called just "dangling" is in the
        // folder.
        EXPECT_EQ(decision.Problem.Text, refusal(typed == theirs ? theirs : dangling));
        EXPECT_EQ(decision.Problem.Focus, C::NewWorkbook);
        EXPECT_FALSE(OutputPageComplete(there, context));
    }
}

TEST_F(RunChecks, WorksheetNamesFollowExcelsRules)
{
    // The rows that use this tail join it with + and write the offending character before it
    // themselves, so the message is checked to name the character found as well as the whole set.
    const QString chars = QStringLiteral("a worksheet name cannot contain any of [ ] : * ? / \\.");
    // The rows sit on both sides of each rule. 31 characters pass and 32 do not, counted after
    // trimming, so 31 with a blank on each side pass. An accented letter with 30 others is 31
    // characters and passes although it takes 32 bytes in UTF-8. An apostrophe is refused at
    // either end but allowed inside, and "Results' " shows that the end is judged after trimming.
    // "History" is refused in any case, but as the whole name: "History1" passes.
    const struct {
        QString name;
        QString problem;
    } cases[] = {
        {QStringLiteral("Results"), {}},
        {QStringLiteral("  Results 2021  "), {}}, // trimmed, as the engine uses it
        {QString(31, QLatin1Char('x')), {}},
        {QStringLiteral(" ") + QString(31, QLatin1Char('x')) + QStringLiteral(" "), {}},
        {QString(32, QLatin1Char('x')),
         QStringLiteral("The worksheet name \"%1\" has 32 characters: a worksheet name has at most 31.").arg(QString(32, 'x'))},
        {QStringLiteral("é") + QString(30, QLatin1Char('x')), {}},
        {QStringLiteral("a[b"), QStringLiteral("The worksheet name \"a[b\" contains [: ") + chars},
        {QStringLiteral("a]b"), QStringLiteral("The worksheet name \"a]b\" contains ]: ") + chars},
        {QStringLiteral("a:b"), QStringLiteral("The worksheet name \"a:b\" contains :: ") + chars},
        {QStringLiteral("a*b"), QStringLiteral("The worksheet name \"a*b\" contains *: ") + chars},
        {QStringLiteral("a?b"), QStringLiteral("The worksheet name \"a?b\" contains ?: ") + chars},
        {QStringLiteral("a/b"), QStringLiteral("The worksheet name \"a/b\" contains /: ") + chars},
        {QStringLiteral("a\\b"), QStringLiteral("The worksheet name \"a\\b\" contains \\: ") + chars},
        {QStringLiteral("'Results"),
         QStringLiteral("The worksheet name \"'Results\" begins or ends with an apostrophe, which a worksheet name cannot.")},
        {QStringLiteral("Results' "),
         QStringLiteral("The worksheet name \"Results'\" begins or ends with an apostrophe, which a worksheet name cannot.")},
        {QStringLiteral("Mike's"), {}},
        {QStringLiteral("a\tb"),
         QStringLiteral("The worksheet name \"a\tb\" contains a control character, which a worksheet name cannot contain.")},
        {QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"),
         QStringLiteral("The worksheet name \"a%1b\" contains a control character, which a worksheet name cannot contain.")
             .arg(QChar(0x85))},
        {QStringLiteral("History"), QStringLiteral("The worksheet name \"History\" is reserved by Excel.")},
        {QStringLiteral("hISTORY"), QStringLiteral("The worksheet name \"hISTORY\" is reserved by Excel.")},
        {QStringLiteral("History1"), {}},
        {QStringLiteral(" \t"), {}}, // blank: the page's own problem names it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A blank name gives an empty problem here, so an empty result does not mean that there is
        // a name. DecideOutput reports the missing name with its own text for each destination.
        EXPECT_EQ(WorksheetNameProblem(c.name), c.problem);
    }
}

// The rule is rows in use + 1 header + sets <= 65536. With 10 rows in use, 65525 sets make exactly
// 65536 and fit, and 65526 make 65537 and do not. A full sheet is refused even for 0 sets, because
// the header still needs a row.
TEST_F(RunChecks, TheRowLimitCountsTheHeaderAndTheRowsInUse)
{
    const struct {
        qint64 inUse, sets;
        QString problem;
    } cases[] = {
        {0, 65535, {}},
        {0, 65536,
         QStringLiteral("The worksheet \"R\" cannot hold the results: they need 65537 rows (a header and 65536 result "
                        "rows), and a worksheet of an .xls workbook has 65,536 rows.")},
        {10, 65525, {}},
        {10, 65526,
         QStringLiteral("The worksheet \"R\" cannot hold the results: it already uses 10 rows, the results need 65527 "
                        "more (a header and 65526 result rows), and a worksheet of an .xls workbook has 65,536 rows.")},
        {65536, 0,
         QStringLiteral("The worksheet \"R\" cannot hold the results: it already uses 65536 rows, the results need 1 "
                        "more (a header and 0 result rows), and a worksheet of an .xls workbook has 65,536 rows.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sets);
        // Called without a workbook name, the check applies the .xls limit. The worksheet " R "
        // appears as "R" in the message, so the name is trimmed here as well. With no rows in use
        // the shorter text is expected, without the part about rows already used.
        EXPECT_EQ(ResultRowsProblem(QStringLiteral(" R "), c.inUse, c.sets), c.problem);
    }
}

// Each workbook format has its own limit; a name without an extension is
// saved as .xls, and a name of the other formats counts as .xls too.
TEST_F(RunChecks, TheRowLimitFollowsTheWorkbookFormat)
{
    const QString xls = QStringLiteral("and a worksheet of an .xls workbook has 65,536 rows.");
    // The header counts against the larger limit too: 1048575 sets and a header fill an .xlsx
    // sheet exactly, and so do 1048570 used rows, a header and 5 sets in an .ods one. 65536 sets
    // pass for .xlsx and fail for .XLS, which shows that the format sets the limit. The capital
    // extensions are matched without regard to case and shown in small letters.
    const struct {
        const char* workbook;
        qint64 inUse, sets;
        QString problem;
    } cases[] = {
        {"/d/book.xlsx", 0, 1048575, {}},
        {"/d/book.xlsx", 0, 1048576,
         QStringLiteral("The worksheet \"R\" cannot hold the results: they need 1048577 rows (a header and 1048576 "
                        "result rows), and a worksheet of an .xlsx workbook has 1,048,576 rows.")},
        {"/d/BOOK.ODS", 1048570, 5, {}},
        {"/d/BOOK.ODS", 1048570, 6,
         QStringLiteral("The worksheet \"R\" cannot hold the results: it already uses 1048570 rows, the results need 7 "
                        "more (a header and 6 result rows), and a worksheet of an .ods workbook has 1,048,576 rows.")},
        {"/d/book.xlsx", 0, 65536, {}},
        {"/d/book.XLS", 0, 65536,
         QStringLiteral("The worksheet \"R\" cannot hold the results: they need 65537 rows (a header and 65536 result "
                        "rows), ") + xls},
        {"/d/book", 0, 65536,
         QStringLiteral("The worksheet \"R\" cannot hold the results: they need 65537 rows (a header and 65536 result "
                        "rows), ") + xls},
        {"/d/book.xlsm", 0, 65535, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workbook);
        SCOPED_TRACE(c.sets);
        EXPECT_EQ(ResultRowsProblem(QStringLiteral(" R "), c.inUse, c.sets, QString::fromLatin1(c.workbook)), c.problem);
    }
}

TEST_F(RunChecks, WorkbookNamesSayWhatTheFileIs)
{
    // The extension is what follows the last dot of the file name itself. In "/d.xls/book" the dot
    // belongs to the folder, so the file has no extension, and "book.csv.txt" counts as .txt, not
    // as CSV.
    const struct {
        const char* name;
        bool readable;
        bool csv;
    } cases[] = {
        {"/d/book.xls", true, false},   {"/d/BOOK.XLS", true, false}, {"/d/book.Xls", true, false},
        {"/d/book.csv", true, true},    {"/d/BOOK.CSV", true, true},  {"/d/book.xlsx", true, false},
        {"/d/book.ods", true, false},   {"/d/book", false, false},    {"/d.xls/book", false, false},
        {"/d/book.csv.txt", false, false}, {"/d/BOOK.XLSX", true, false}, {"/d/book.Ods", true, false},
        {"/d/book.xlsm", false, false}, {"/d/book.xlsb", false, false}, {"/d/book.xltx", false, false},
        {"/d/book.ots", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(WorkbookExtensionProblem(name).isEmpty(), c.readable);
        EXPECT_EQ(IsCSVFileName(name), c.csv);
        // This check refuses CSV files and nothing else in the table: it is empty for .xlsm and
        // for a name without an extension, which WorkbookExtensionProblem does refuse. An empty
        // result here therefore does not say that the format can be read.
        EXPECT_EQ(ResultsWorkbookProblem(name).isEmpty(), !c.csv);
    }
    EXPECT_EQ(WorkbookExtensionProblem(QStringLiteral("/d/report.xlsm")),
              QStringLiteral("The file /d/report.xlsm is neither a workbook (.xls, .xlsx, .ods) nor a CSV file (.csv), the "
                             "formats Ranvelo works with."));
}

TEST_F(RunChecks, ProblemsAreWrappedInThePageWarning)
{
    // The problem goes between the brackets unchanged, with its own full stop, which is why the
    // expected text has one before the bracket and one after it.
    EXPECT_EQ(PageErrorText(QStringLiteral("This worksheet already exists.")),
              QStringLiteral("There is an error in the current page [This worksheet already exists.].  "
                             "Please correct this before continuing."));
}

// Fills the keys step by step and watches the first missing one move on: workbook, worksheet,
// first data row, then value column. RangeColumn is set early to show that a later key does not
// change which problem is named first.
TEST_F(RunChecks, FilePageNamesTheFirstMissingKey)
{
    TclsDataList p;
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Excel File"));
    p.Item(QStringLiteral("ExcelFileName")).SetAsString(existingBook);
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Excel Worksheet"));
    p.Item(QStringLiteral("RangeColumn")).SetAsString(QStringLiteral("2"));
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Excel Worksheet"));
    p.Item(QStringLiteral("ExcelWorksheet")).SetAsString(QStringLiteral("Data"));
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with First Dats Row Selection"));
    // Completeness leaves the first data row out.
    p.Item(QStringLiteral("ValueColumn")).SetAsString(QStringLiteral("3"));
    // Complete and free of problems are two different answers. FilePageComplete is already true
    // here, although FirstDataRow has not been stored yet and FilePageProblem names that key when
    // it is missing.
    EXPECT_TRUE(FilePageComplete(p));
    p.Item(QStringLiteral("FirstDataRow")).SetAsString(QStringLiteral("1"));
    EXPECT_EQ(FilePageProblem(p), QString());
    // A key that is present with an empty value counts as missing, for both functions.
    p.Item(QStringLiteral("ValueColumn")).SetAsString(QString());
    EXPECT_FALSE(FilePageComplete(p));
    EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Value Column Selection"));
}

TEST_F(RunChecks, CriteriaNeedOnePostedRecord)
{
    EXPECT_EQ(CriteriaProblem(0), QStringLiteral("You must specify at least one set of analysis parameters."));
    EXPECT_EQ(CriteriaProblem(1), QString());
}

// Pins the stored form, which is compared in order as well as in content. The destinations are
// written as 0 for this workbook, 1 for another workbook and 2 for a text file, and CrLf as 1.
// Changing the enumeration's values would change what is stored.
TEST_F(RunChecks, StoringWritesOnlyTheChosenDestinationsKeys)
{
    TclsDataList p;
    StoreOutputChoice(p, {D::TextFile, {}, {}, {}, newText, F::CrLf});
    EXPECT_EQ(p.Strings(), QStringList({QStringLiteral("OutputType=2"), QStringLiteral("OutputFileName=") + newText,
                                        QStringLiteral("OutputFormat=1")}));
    // Storing into a list that already holds a choice replaces OutputType where it stands and adds
    // the new key at the end. The text file's name and format stay behind, so whoever reads the
    // list has to go by OutputType first. The worksheet name is stored with its blanks; trimming
    // is left to the reader.
    StoreOutputChoice(p, {D::ThisWorkbook, QStringLiteral("  R  "), {}, {}, {}, F::None});
    EXPECT_EQ(p.Strings(), QStringList({QStringLiteral("OutputType=0"), QStringLiteral("OutputFileName=") + newText,
                                        QStringLiteral("OutputFormat=1"), QStringLiteral("OutputWorksheet=  R  ")}));
    TclsDataList q;
    // An empty worksheet name is written as a single blank, so the key is still present in the
    // list, and a reader that trims it gets an empty name.
    StoreOutputChoice(q, {D::OtherWorkbook, {}, existingBook, QString(), {}, F::None});
    EXPECT_EQ(q.Strings(), QStringList({QStringLiteral("OutputType=1"), QStringLiteral("OutputFileName=") + existingBook,
                                        QStringLiteral("OutputWorksheet= ")}));
    TclsDataList none;
    // A default choice has no destination, and then not even OutputType is written.
    StoreOutputChoice(none, {});
    EXPECT_TRUE(none.Strings().isEmpty());
    EXPECT_EQ(OutputFolder({D::OtherWorkbook, {}, existingBook, {}, {}, F::None}), dir.path() + QLatin1Char('/'));
    // Results that go into the analysed workbook name no file of their own, so there is no folder
    // to return.
    EXPECT_EQ(OutputFolder({D::ThisWorkbook, QStringLiteral("R"), {}, {}, {}, F::None}), QString());
}

TEST_F(RunChecks, EditFileNamesLoseTheirQuotes)
{
    // The quotes around a path are taken off, and the blank inside it stays. A path without quotes
    // comes back unchanged.
    EXPECT_EQ(EditFileName(QStringLiteral("\"/a b/c.xls\"")), QStringLiteral("/a b/c.xls"));
    EXPECT_EQ(EditFileName(QStringLiteral("/a/c.xls")), QStringLiteral("/a/c.xls"));
}

// One list is stored into three times, so keys of the earlier destinations are still in it when
// the line is built. The text must follow the current OutputType: at the last step the worksheet
// "R" is still stored but must not appear.
TEST_F(RunChecks, TheSavedToLineNamesTheDestination)
{
    TclsDataList p;
    p.Item(QStringLiteral("ExcelFileName")).SetAsString(QStringLiteral("/d/in.xls"));
    StoreOutputChoice(p, {D::ThisWorkbook, QStringLiteral("Results"), {}, {}, {}, F::None});
    EXPECT_EQ(SavedToLine(p), QStringLiteral("The results of your analysis have been saved to the new worksheet "
                                             "\"Results\" of the workbook /d/in.xls."));
    // The workbook is stored as typed, /d/out, and the line names /d/out.xls, the file that is
    // really written.
    StoreOutputChoice(p, {D::OtherWorkbook, {}, QStringLiteral("/d/out"), QStringLiteral("R"), {}, F::None});
    EXPECT_EQ(SavedToLine(p), QStringLiteral("The results of your analysis have been saved to the worksheet \"R\" of "
                                             "the workbook /d/out.xls."));
    StoreOutputChoice(p, {D::TextFile, {}, {}, {}, QStringLiteral("/d/out.txt"), F::CommaSeparated});
    EXPECT_EQ(SavedToLine(p), QStringLiteral("The results of your analysis have been saved to the text file /d/out.txt."));
}

} // namespace

// The window and ranvelo-batch both store the first data row through this one
// writer: the field names' row above it, counted from 0, as a whole number.
TEST(FirstDataRowKey, IsTheRowAboveItCountedFromZero)
{
    // Row 1 is the lowest case and gives 0; row 3 gives 2. The stored text is compared exactly, so
    // "2.0" or a padded number would fail, and reading the key back as an integer must give the
    // same row - 1.
    const struct {
        int row;
        const char* stored;
    } cases[] = {{1, "0"}, {3, "2"}, {99, "98"}};
    for (const auto& c : cases) {
        TclsDataList parameters;
        SetFirstDataRow(parameters, c.row);
        EXPECT_EQ(parameters.Strings(), QStringList{QStringLiteral("FirstDataRow=%1").arg(QLatin1String(c.stored))}) << c.row;
        EXPECT_EQ(parameters.Item(QStringLiteral("FirstDataRow")).AsInteger(), c.row - 1) << c.row;
    }
}

TEST(NameKeeping, ANameIsKeptOnlyWhenItSurvivesTheFileSystemsBytes)
{
    // The two halves of a surrogate pair. High followed by low makes one character outside the
    // 16-bit range; either one alone, or the two reversed, is no valid text and cannot be turned
    // into UTF-8 and back unchanged.
    const QChar high(0xD800), low(0xDC00);
    struct Case {
        const char* what;
        QString name;
        QString problem;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("/tmp/out.csv"), QString()},
        {"accented", QStringLiteral("r%1sultats.txt").arg(QChar(0xE9)), QString()},
        {"a whole surrogate pair", QStringLiteral("a") + high + low + QStringLiteral(".txt"), QString()},
        {"a control character other than NUL", QStringLiteral("a\x01.txt"), QString()},
        {"NUL", QStringLiteral("keep.txt") + QChar(0) + QStringLiteral(".csv"),
         QStringLiteral("\"keep.txt\\u0000.csv\" holds a NUL character (\\u0000), where the system ends a name: it "
                        "cannot be kept")},
        {"a high half alone", QStringLiteral("s") + high + QStringLiteral("x.csv"),
         QStringLiteral("\"s\\ud800x.csv\" holds \\ud800, half of a character, which would be written as another one: "
                        "it cannot be kept")},
        {"a low half alone, last", QStringLiteral("s") + low,
         QStringLiteral("\"s\\udc00\" holds \\udc00, half of a character, which would be written as another one: it "
                        "cannot be kept")},
        {"a name holding a place marker", QStringLiteral("%2") + high,
         QStringLiteral("\"%2\\ud800\" holds \\ud800, half of a character, which would be written as another one: "
                        "it cannot be kept")},
        {"the halves the wrong way round", QString(low) + high,
         QStringLiteral("\"\\udc00\\ud800\" holds \\udc00, half of a character, which would be written as another "
                        "one: it cannot be kept")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NameKeepingProblem(c.name), c.problem);
    }
}

TEST(WorkbookChoice, ABlankWorksheetIsStoredAsNoneAndRefusedAsMissing)
{
    for (const char* blank : {"", " ", "\t "}) {
        SCOPED_TRACE(blank);
        TclsDataList p;
        // A full choice first, so the list has no problem before the worksheet is blanked. What is
        // reported afterwards must then come from that one change.
        StoreWorkbookChoice(p, {QStringLiteral("/data/book.xls"), QStringLiteral("Data"), 3, QStringLiteral("1"),
                                QStringLiteral("2")});
        EXPECT_EQ(FilePageProblem(p), QString());
        // Names just the worksheet and leaves the other fields at their defaults. The next check
        // expects the worksheet problem, which comes after the workbook in the order of
        // FilePageProblem, so the workbook stored before has to survive this call.
        StoreWorkbookChoice(p, {.Worksheet = QString::fromLatin1(blank)});
        EXPECT_EQ(FilePageProblem(p), QStringLiteral("Problem with Excel Worksheet"));
        // Before the worksheets are listed, a missing worksheet is not yet a problem. The two
        // functions disagree on purpose for the same list.
        EXPECT_EQ(FilePageProblemBeforeListing(p), QString());
        // Looks for the key itself in the stored lines, since an empty value would also be
        // reported as missing by FilePageProblem. A blank choice must remove the key, not leave it
        // with a blank value.
        EXPECT_FALSE(p.Strings().join(QLatin1Char('\n')).contains(QStringLiteral("ExcelWorksheet")));
    }
    // Blanks around a name are part of it.
    TclsDataList p;
    // Unlike the names for new worksheets, this one is not trimmed: it has to match a sheet that
    // is already in the workbook, and " Data" and "Data" are different names. AsExactString is
    // used to read it back with its leading blank.
    StoreWorkbookChoice(p, {.Worksheet = QStringLiteral(" Data")});
    EXPECT_EQ(p.Item(QStringLiteral("ExcelWorksheet")).AsExactString(), QStringLiteral(" Data"));
}
