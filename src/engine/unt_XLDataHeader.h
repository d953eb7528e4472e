#pragma once

// Names and texts the analysis engine shares with the windows: parameter
// keys, progress phases and the engine's own messages.

#include <QString>

namespace xlkeys {
inline const QString ExcelFileName = QStringLiteral("ExcelFileName");
inline const QString ExcelWorksheet = QStringLiteral("ExcelWorksheet");
inline const QString FirstDataRow = QStringLiteral("FirstDataRow");
inline const QString RangeColumn = QStringLiteral("RangeColumn");
inline const QString ValueColumn = QStringLiteral("ValueColumn");
inline const QString OutputType = QStringLiteral("OutputType");
inline const QString OutputWorksheet = QStringLiteral("OutputWorksheet");
inline const QString OutputFileName = QStringLiteral("OutputFileName");
inline const QString OutputFormat = QStringLiteral("OutputFormat");
// Report keys; the second one is spelled as the windows read it.
inline const QString Phase = QStringLiteral("Phase");
inline const QString AdditonalProcessInfo = QStringLiteral("AdditonalProcessInfo");
} // namespace xlkeys

enum TAnalysisPhase : int {
    phLoadingData = 0,
    phAnalyzingData = 1,
    phFormulatingResults = 2,
    phFormattingOutput = 3,
    phCreatingOutput = 4,
    phFinished = 5,
};
constexpr int AnalysisPhaseCount = 6;

// The checklist line of each phase.
inline const QString AnalysisPhaseCaptions[AnalysisPhaseCount] = {
    QStringLiteral("Loading Data"),        QStringLiteral("Analyzing Data"),
    QStringLiteral("Formulating Results"), QStringLiteral("Formatting Output"),
    QStringLiteral("Creating Output"),     QStringLiteral("Finished"),
};

namespace xlmessages {
// %1: the file name as given.
inline const QString FileDoesNotExist = QStringLiteral("The Excel File %1 does not exist");
// %1: Begin with two decimals.
inline const QString NoStartingCriteria = QStringLiteral("Could not find starting criteria for %1");
// %1 of %2: the set's record number and the number of sets.
inline const QString AnalyzingSet = QStringLiteral("Analyzing Set %1 of %2");
} // namespace xlmessages
