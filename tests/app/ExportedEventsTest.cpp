// The program's exported events stand in its dynamic symbol table, where another module of
// the process looks them up by name.
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(ExportedEvents, EveryEventIsInTheProgramsDynamicSymbolTable) {
    QProcess nm;
    // Asks nm only for the dynamic symbols that HJ_PROGRAM itself defines, so a symbol it merely
    // references does not count as exported.
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(HJ_PROGRAM)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0);
    QSet<QString> defined;
    // Captures the name from lines such as "00000000000a1b20 T FaultTrap_DataVersion" (hex
    // address, one-letter type, name); MultilineOption makes ^ and $ match at each line.
    static const QRegularExpression symbol(QStringLiteral("^[0-9a-f]+ [A-Za-z] (\\S+)$"),
                                           QRegularExpression::MultilineOption);
    for (auto it = symbol.globalMatch(QString::fromUtf8(nm.readAllStandardOutput())); it.hasNext();) {
        defined << it.next().captured(1);
    }
    for (const char* name :
         {"FaultTrap_DataVersion", "FaultTrap_ExceptionNotifyEvent", "FaultTrap_HandledExceptionNotifyEvent",
          "FaultTrap_ExceptionActionNotifyEvent", "FaultTrap_ExceptionErrorNotifyEvent",
          "FaultTrap_PasswordRequestEvent", "FaultTrap_PasswordRequestEventEx",
          "FaultTrap_CustomDataRequestEventEx", "FaultTrap_AttachedFilesRequestEvent",
          "FaultTrap_CustomWebFieldsRequestEvent", "FaultTrap_CustomButtonClickEvent"}) {
        // EXPECT rather than ASSERT, so a single run reports every missing event by name.
        EXPECT_TRUE(defined.contains(QLatin1String(name))) << name;
    }
}
