/*
 * Keeps the times of the newest `count` exceptions and reports when that full set spans no more
 * than the period.
 */
#include "reports/delivery/TooManyErrorsRule.h"

namespace hj::reports {

void TooManyErrorsRule::recordException() {
    if (m_count < 1) {
        return;
    }
    m_times.push_back(m_clock());
    while (m_times.size() > static_cast<std::size_t>(m_count)) {
        m_times.pop_front();
    }
}

bool TooManyErrorsRule::triggered() const {
    return m_count >= 1 && m_times.size() == static_cast<std::size_t>(m_count) &&
           m_times.back() - m_times.front() <= m_period;
}

} // namespace hj::reports
