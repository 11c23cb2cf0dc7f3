#include "program/RunReport.h"

std::string ReportJson(const RunReport&) { return "{}\n"; }
