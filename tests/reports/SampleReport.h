#pragma once

#include "support/Processes.h"

#include <string>
#include <vector>

namespace hj::test {

// A report text in the layout of the report builder: header, General rows, call-stack,
// modules and processes tables, assembler listing and CPU part (64-bit registers).
struct SampleReportFacts {
    std::string version = "6.0.24";
    std::string id = "1A2B";
    std::string module = "Brevanta";
    std::string type = "hj::capture::AccessViolation";
    std::string message = "空指针访问：地址 00000000。";
    std::string count = "1";
};
std::string sampleReport(const SampleReportFacts& facts = {});

// A boxed table: "<title>:", an underline, the frame, heads, frame, rows, frame.
std::string boxedTable(const std::string& title, const std::vector<std::string>& heads,
                       const std::vector<std::vector<std::string>>& rows);

} // namespace hj::test
