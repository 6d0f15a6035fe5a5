#pragma once

/// The main account's password in the password tests' demo book: a text found nowhere else,
/// so that any copy of it anywhere is a leak. An array, so it lies in read-only memory and a
/// program that types it from here makes no copy of it.
inline constexpr char kPasswordCanary[] = "Kanarie7319xq";
