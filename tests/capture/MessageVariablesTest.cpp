// The message variables of the modules (_MainModuleDesc, _MainModuleVer, _ExceptModuleDesc,
// _ExceptModuleVer) as a filter's message and a customised text see them during a handling.
#include "capture/CentralHandler.h"
#include "capture/TrapModuleOptions.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace hj::capture;

extern "C" void* hjprobe_make_a();

namespace {

// Keeps what the handling's texts read.
class TextsSink : public ReportSink {
public:
    bool writeReport(const ExceptionReport& report) override {
        message = report.message;
        caption = report.options->GetCustomizedExpandedText(3);
        return true;
    }
    std::string message;
    std::string caption;
};

} // namespace

TEST(MessageVariables, TheModulesDescriptionAndVersionReachFiltersAndTexts) {
    const std::string program = std::string(HJ_PROJECT_VERSION) + ".0";
    void* plain = dlopen(HJ_HOOK_TARGET, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plain, nullptr) << dlerror();
    const void* inPlain = dlsym(plain, "hooktarget_add");
    ASSERT_NE(inPlain, nullptr);
    struct Case {
        const char* where;
        const void* address;
        std::string description;
        std::string version;
    };
    const Case cases[] = {
        // The program: its version note.
        {"the program", reinterpret_cast<const void*>(&RunCentralHandler), "衡笺通用票据打印软件", program},
        // A library of ours: its own note.
        {"a library with a note", reinterpret_cast<const void*>(&hjprobe_make_a), "object probe", "2.3.4.5"},
        // A library with neither note nor version: its file name, the program's version.
        {"a plain library", inPlain, "libhj_hooktarget.so", program},
    };
    TrapModuleOptions options;
    options.setTerminateKind(0);
    options.setCustomText(3, "%_ExceptModuleDesc% (%_ExceptModuleVer%)");
    TrapExceptionFilter filter;
    filter.ClassName = "std::runtime_error";
    filter.Text = "%_MainModuleDesc% %_MainModuleVer% / %_ExceptModuleDesc% %_ExceptModuleVer%";
    options.Filters().add(filter);
    TextsSink sink;
    setHandlerOptions(&options);
    setReportSink(&sink);
    setHandlerEndsProcess(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        messageVariables().clear();
        ExceptionInfo info;
        info.type = &typeid(std::runtime_error);
        std::strcpy(info.className, "std::runtime_error");
        std::strcpy(info.message, "打印失败");
        info.address = reinterpret_cast<std::uintptr_t>(c.address);
        RunCentralHandler(info);
        EXPECT_EQ(sink.message, "衡笺通用票据打印软件 " + program + " / " + c.description + " " + c.version);
        EXPECT_EQ(sink.caption, c.description + " (" + c.version + ")");
    }
    setReportSink(nullptr);
    setHandlerOptions(nullptr);
    setHandlerEndsProcess(true);
    dlclose(plain);
}
