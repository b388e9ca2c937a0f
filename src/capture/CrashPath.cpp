#include "capture/CrashPath.h"

#include "capture/ModuleSnapshot.h"
#include "capture/ObjectCheck.h"
#include "capture/Restart.h"
#include "capture/TrapSupport.h"

namespace hj::capture {

bool PrepareCrashPath() {
    bool ok = ReserveEmergencyMemory();
    installEmergencyNewHandler();
    ok = PrepareRestart() && ok;
    return RefreshCrashPathSnapshots() && ok;
}

bool RefreshCrashPathSnapshots() {
    const bool maps = refreshObjectCheckMap();
    const bool modules = takeModuleSnapshot();
    return maps && modules;
}

} // namespace hj::capture
