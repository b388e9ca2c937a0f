#pragma once

#include <QString>
#include <functional>

namespace hj::mainwindow {

class BatchRunner;
class FindList;
class MainModel;
class PrintHost;

// What the main window shares with its pages: the model with the lists, the find list,
// status panel 1, the batch runs and the print host (set by the composition root; null
// until then).
struct PageContext {
    MainModel* model = nullptr;
    FindList* findList = nullptr;
    PrintHost* print = nullptr;
    BatchRunner* batch = nullptr;
    std::function<void(const QString&)> setStatus;
};

} // namespace hj::mainwindow
