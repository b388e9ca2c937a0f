#pragma once

namespace hj::reports::reporter {

// The capture layer is installed in the reporter before its first line (ReporterCapture.cpp).
// What the reporter is doing now ("错误对话框", "发送报告", "结束或重新启动程序"), named on stderr
// when a fault of its own ends it; `step` must live for the process.
void setReporterStep(const char* step);

} // namespace hj::reports::reporter
