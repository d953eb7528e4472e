#include "batch/BatchProgress.h"

#include "engine/SignalShutdown.h"
#include "engine/unt_XLDataHeader.h"

#include <cstdio>
#include <unistd.h>

QString PhaseText(int phase)
{
    if (phase < 0 || phase >= AnalysisPhaseCount)
        return QStringLiteral("Phase %1").arg(phase);
    return AnalysisPhaseCaptions[phase];
}

BatchProgress::BatchProgress(bool quiet)
    : m_quiet(quiet)
    , m_terminal(isatty(STDERR_FILENO) == 1)
{
}

BatchProgress::~BatchProgress()
{
    Finish();
}

void BatchProgress::Report(TclsDataList& report)
{
    // A run cut short by a signal reports nothing more, "Finished" least of all.
    if (m_quiet || EndingBySignal())
        return;
    QString line = PhaseText(report.Item(xlkeys::Phase).AsInteger());
    if (report.Item(xlkeys::AdditonalProcessInfo).HasValue())
        line += QStringLiteral(": ") + report.Item(xlkeys::AdditonalProcessInfo).AsString();
    const QByteArray bytes = line.toLocal8Bit();
    if (m_terminal) {
        // Back to the line's start and clear it, so the new text replaces the old.
        std::fprintf(stderr, "\r\033[K%s", bytes.constData());
        m_lineOpen = true;
    } else {
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
    std::fflush(stderr);
}

void BatchProgress::Finish()
{
    if (m_lineOpen) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        m_lineOpen = false;
    }
}
