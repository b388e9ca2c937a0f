#pragma once

#include <QString>

namespace hj::mainwindow {

// The date and time the program was built (VdeMain), shown in status panel 3.
struct VersionStamp {
    QString VerDate;  // "yyyy-mm-dd"
    QString VerTimte; // "hh:nn:ss"

    static VersionStamp ofBuild();
};

} // namespace hj::mainwindow
