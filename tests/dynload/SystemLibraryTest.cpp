// Libraries opened on first use: a present one binds its symbols; a missing library or
// symbol leaves the feature off with a message that names what to install.
#include "dynload/SystemLibrary.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using hj::dynload::SystemLibrary;
using StrLen = std::size_t(const char*);

TEST(SystemLibrary, APresentLibraryBindsItsSymbolsOnce) {
    SystemLibrary libc("libc.so.6", "libc6");
    StrLen* length = nullptr;
    int binds = 0;
    const auto binder = [&](SystemLibrary& l) {
        ++binds;
        l.bind(length, "strlen");
    };
    ASSERT_TRUE(libc.open(binder)) << libc.errorText();
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("衡笺"), std::strlen("衡笺"));
    EXPECT_TRUE(libc.open(binder));
    EXPECT_EQ(binds, 1);
    EXPECT_TRUE(libc.errorText().empty());
}

TEST(SystemLibrary, AMissingLibraryOrSymbolSaysWhatToInstall) {
    const struct {
        const char* soname;
        const char* symbol;
    } cases[] = {{"libhj-not-installed.so.7", "strlen"}, {"libc.so.6", "hj_no_such_function"}};
    for (const auto& c : cases) {
        SystemLibrary library(c.soname, "hj-package");
        StrLen* fn = nullptr;
        EXPECT_FALSE(library.open([&](SystemLibrary& l) { l.bind(fn, c.symbol); })) << c.soname;
        const std::string& text = library.errorText();
        EXPECT_NE(text.find(std::string("找不到系统库 ") + c.soname), std::string::npos) << text;
        EXPECT_NE(text.find("请安装软件包 hj-package"), std::string::npos) << text;
        if (std::strcmp(c.symbol, "strlen") != 0) {
            EXPECT_NE(text.find(c.symbol), std::string::npos) << text;
        }
        // Asked again, the same answer, without trying anew.
        EXPECT_FALSE(library.open([](SystemLibrary&) { FAIL() << "bound twice"; }));
    }
}

} // namespace
