/*
 * Pins the value Clock::Now reports for the lifetime of a ScopedNow and clears it on destruction;
 * LocalMidday builds a local timestamp to pin.
 */
#include "tests/support/FixedClock.h"

#include <optional>

#include "util/Clock.h"

namespace TestSupport
{
ScopedNow::ScopedNow(std::time_t now)
{
    Set(now);
}

ScopedNow::~ScopedNow()
{
    Clock::SetNowForTesting(std::nullopt);
}

void ScopedNow::Set(std::time_t now)
{
    Clock::SetNowForTesting(now);
}

std::time_t LocalMidday(int year, int month, int day)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    // A value of -1 lets mktime work out whether daylight saving applies on that day.
    local.tm_isdst = -1;
    return std::mktime(&local);
}
} // namespace TestSupport
