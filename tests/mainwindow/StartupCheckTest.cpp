#include "mainwindow/StartupCheck.h"

#include <gtest/gtest.h>

using hj::mainwindow::refusalText;
using hj::mainwindow::startupVerdict;
using V = hj::mainwindow::StartupVerdict;

TEST(StartupCheck, VerdictTable) {
    const struct {
        const char* program;
        const char* temp;
        const char* desktop;
        const char* home;
        V verdict;
    } cases[] = {
        // Inside the temporary folder, in any letter case.
        {"/tmp/Rar$EX01/衡笺/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::InsideTemp},
        {"/TMP/x/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::InsideTemp},
        {"/tmp/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::InsideTemp},
        // Temporary wins over Desktop when both hold.
        {"/home/li/Desktop/t/x/", "/home/li/Desktop/t/", "/home/li/Desktop/", "/home/li/", V::InsideTemp},
        // The Desktop itself or any folder below it.
        {"/home/li/Desktop/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::InsideDesktop},
        {"/home/li/desktop/衡笺/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::InsideDesktop},
        {"/home/li/桌面/衡笺/", "/tmp/", "/home/li/桌面/", "/home/li/", V::InsideDesktop},
        // A sibling whose name merely starts like the Desktop's is fine.
        {"/home/li/Desktop2/衡笺/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::Fine},
        // Neither.
        {"/home/li/衡笺/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::Fine},
        {"/opt/hengjian/", "/tmp/", "/home/li/Desktop/", "/home/li/", V::Fine},
        // No Desktop folder: the desktop resolves to home, which must not refuse
        // every program kept under home.
        {"/home/li/衡笺/", "/tmp/", "/home/li/", "/home/li/", V::Fine},
        {"/home/li/", "/tmp/", "/home/li", "/home/li/", V::Fine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startupVerdict(QString::fromUtf8(c.program), QString::fromUtf8(c.temp),
                                 QString::fromUtf8(c.desktop), QString::fromUtf8(c.home)),
                  c.verdict)
            << c.program << " temp " << c.temp << " desktop " << c.desktop;
    }
}

TEST(StartupCheck, RefusalTexts) {
    EXPECT_EQ(refusalText(V::InsideTemp), QStringLiteral("请先把压缩文件解压到一个文件夹里后再运行软件"));
    EXPECT_EQ(refusalText(V::InsideDesktop),
              QStringLiteral("不要直接把程序文件复制到桌面上，请把软件保存在一个单独的文件夹里使用"));
    EXPECT_TRUE(refusalText(V::Fine).isEmpty());
}
