/*
 * Runs the foreign-thread probe and checks its exit status and what its log says about the throw.
 */
#include "support/HandlingTime.h"
#include "support/RunCommand.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>

TEST(Installation, AnUncaughtExceptionInAForeignThreadIsReportedAndEndsWithStatus134) {
    hj::test::ScratchDir dir;
    // The handling gets the time it needs to read the names looked for.
    const std::string status =
        hj::test::runCommand(hj::test::handlingTimeForNames() + " '" HJ_FOREIGN_THREAD_PROBE "' '" +
                             dir.path().string() + "' >/dev/null 2>&1; echo $?");
    // The shell reports a process ended by a signal as 128 plus the signal number, so 134 means
    // SIGABRT (6).
    EXPECT_EQ(status, "134\n");
    const std::string log = hj::test::readFile(dir.file("hj_foreign_thread_probe.log"));
    EXPECT_NE(log.find("thrown in a thread the layer did not start"), std::string::npos) << log;
    EXPECT_NE(log.find("throwFromForeignThread"), std::string::npos) << log;
}
