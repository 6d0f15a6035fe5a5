#pragma once

#include <ctime>

namespace TestSupport
{
/// "Now" fixed for the object's lifetime (Clock::Now); the system clock again afterwards.
class ScopedNow
{
public:
    explicit ScopedNow(std::time_t now);
    ~ScopedNow();
    ScopedNow(const ScopedNow&) = delete;
    ScopedNow& operator=(const ScopedNow&) = delete;

    /// Moves the fixed "now".
    void Set(std::time_t now);
};

/// Midday of a local calendar day.
std::time_t LocalMidday(int year, int month, int day);
} // namespace TestSupport
