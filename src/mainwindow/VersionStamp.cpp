/*
 * Fills the stamp from the build's date and time macros, which are fixed at compile time.
 */
#include "mainwindow/VersionStamp.h"

#include "BuildStamp.h"

namespace hj::mainwindow {

VersionStamp VersionStamp::ofBuild() {
    return {QStringLiteral(HJ_BUILD_DATE), QStringLiteral(HJ_BUILD_TIME)};
}

} // namespace hj::mainwindow
