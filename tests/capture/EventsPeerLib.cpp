// A module with its own copy of the events (Events.cpp is compiled in), for the Call form:
// its handler adds a line to the custom data and flips the handled flag.
#include "capture/Events.h"

#include <string>

using namespace hj::capture;

namespace {

const int g_registered = [] {
    TrapEventHandlers handlers;
    handlers[static_cast<std::size_t>(TrapEvent::CustomDataRequest)] = [](const ExceptionInfo& record,
                                                                          TrapEventArgs& args) {
        args.list.push_back("peer saw " + std::to_string(args.list.size()) + " line(s) of " + record.message);
    };
    handlers[static_cast<std::size_t>(TrapEvent::ExceptionNotify)] =
        [](const ExceptionInfo&, TrapEventArgs& args) { args.flag = !args.flag; };
    return registerEventHandlers(std::move(handlers));
}();

} // namespace

extern "C" __attribute__((visibility("default"))) const void* peerCodeAddress() {
    return reinterpret_cast<const void*>(&peerCodeAddress);
}
