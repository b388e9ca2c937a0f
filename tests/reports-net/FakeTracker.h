#pragma once

// The fake web trackers of the tests: what every tracker keeps (its login, its bugs and
// what was filed) and Mantis's pages, answered as the sender drives them.
#include "TestHttpServer.h"

#include <map>
#include <string>

namespace hj::test {

inline constexpr const char* kTrackerUser = "reporter";
inline constexpr const char* kTrackerPassword = "Pa55-word";
inline constexpr const char* kTrackerSession = "s3ss10n";

// A bug already in the fake tracker.
struct Bug {
    std::string summary;
    bool closed = false;
};

// What every fake tracker shares: the login state, its bugs and what was filed.
struct Tracker {
    std::string password = kTrackerPassword; // the one the login takes
    std::map<int, Bug> bugs;
    std::string filedSummary; // summary of the new bug
    std::string filedText;    // description / comment of the new bug
    std::string filedSteps;   // the steps to reproduce of the new bug (Mantis)
    std::string attachment;   // bytes of the attached file
    std::string attachmentName;
    std::string note; // note added to an existing bug
    int notedBug = 0;
    int nextId = 100;
    bool projectChosen = false;

    static bool signedIn(const TestRequest& request);
    static TestReply redirect(const std::string& to, bool setCookie = false);
    std::string matchingLinks(const std::string& search, const std::string& prefix) const;
};

// Mantis's pages (login, project, search, the new bug's form, an existing bug's update).
TestReply mantis(Tracker& t, const TestRequest& r);

} // namespace hj::test
