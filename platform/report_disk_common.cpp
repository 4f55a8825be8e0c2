// Which disk the report's syncs go to: the system's, or one a test installed.
#include "platform/report_open.h"

namespace {
ReportDisk* installed = nullptr;
}

ReportDisk& CurrentReportDisk() { return installed != nullptr ? *installed : SystemReportDisk(); }

void InstallReportDisk(ReportDisk* disk) { installed = disk; }
