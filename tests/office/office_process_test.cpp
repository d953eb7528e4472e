// The office itself: started, used for a real .xls round trip, and ended
// without leaving a process, a pipe or a profile behind.

#include "office/Automation.h"
#include "office/LibreOffice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool GroupAlive(long pgid)
{
    return pgid > 0 && ::kill(-static_cast<pid_t>(pgid), 0) == 0;
}

TEST(OfficeProcess, RoundTripsAnXlsAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("round trip.xls"));

    {
        auto app = office::CreateApplication();
        office::OfficeInfo info = office::CurrentOfficeInfo();
        std::printf("[ figures  ] office start to connected: %lld ms\n", info.lastStartMs);
        ASSERT_GT(info.launcherPid, 0);

        office::Workbook* book = app->Add();
        ASSERT_GE(book->WorksheetCount(), 1);
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        sheet->SetCell(1, 1, QStringLiteral("Range"));
        sheet->SetCell(2, 1, QStringLiteral("12.5"));
        book->SaveAs(path);
        book->Close();
        app->Quit();
    }
    ASSERT_TRUE(QFileInfo(path).isFile());

    {
        auto app = office::CreateApplication();
        office::Workbook* book = app->Open(path);
        office::Worksheet* sheet = book->OpenWorksheet(book->WorksheetName(1));
        EXPECT_EQ(sheet->Cell(1, 1), QStringLiteral("Range"));
        EXPECT_EQ(sheet->Cell(2, 1), QStringLiteral("12.5"));
        EXPECT_EQ(sheet->Cell(3, 1), QString());
        book->Close();
        app->Quit();
    }

    const office::OfficeInfo info = office::CurrentOfficeInfo();
    office::ShutdownOffice();
    EXPECT_FALSE(GroupAlive(info.launcherPid)) << "an office process is still running";
    EXPECT_FALSE(QFileInfo::exists(info.profileDir)) << "profile left at " << info.profileDir.toStdString();
    const QString pipe = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(info.pipeName);
    EXPECT_FALSE(QFileInfo::exists(pipe)) << "pipe left at " << pipe.toStdString();
    EXPECT_EQ(office::CurrentOfficeInfo().launcherPid, 0);
}

} // namespace
