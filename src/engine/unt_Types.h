#pragma once

// Types shared by the analysis engine and the windows that drive it.

#include "engine/cls_DataList.h"

#include <cstdint>
#include <functional>

// Receives one progress report (keys Phase and, in phase 1,
// AdditonalProcessInfo). The sender owns the list; do not keep it.
using TAnalysisProgressEvent = std::function<void(TclsDataList& report)>;

enum TTestType : uint8_t {
    ttAverage = 0,
    ttMedian = 1,
    ttFloor = 2,
    ttCeiling = 3,
};

// Codes as the parameter list carries them.
enum TOutputTypeCode : int32_t {
    otThisWorkbook = 0,
    otOtherWorkbook = 1,
    otTextFile = 2,
};

enum TOutputFormatCode : int32_t {
    ofCommaSeparated = 0,
    ofCrLf = 1,
};
