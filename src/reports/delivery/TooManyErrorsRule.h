#pragma once

#include <chrono>
#include <deque>
#include <functional>

namespace hj::reports {

// The too-many-errors rule: when the last `count` exceptions all came within `minutes`,
// the program is to be ended (or restarted). The times of recent exceptions are kept
// here, at most `count` of them. A count below 1 switches the rule off.
// Thread safety: none; the handling thread owns it.
class TooManyErrorsRule {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    TooManyErrorsRule(
        int count, int minutes, Clock clock = [] { return std::chrono::system_clock::now(); })
        : m_count(count), m_period(std::chrono::minutes(minutes)), m_clock(std::move(clock)) {}

    // Notes an exception at the clock's time.
    void recordException();
    // Exactly `count` times are kept and the newest less the oldest is at most the period.
    bool triggered() const;

private:
    int m_count;
    std::chrono::minutes m_period;
    Clock m_clock;
    std::deque<std::chrono::system_clock::time_point> m_times;
};

} // namespace hj::reports
