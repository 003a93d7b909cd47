// Wall-clock helpers and the engine's cached time zone.
#pragma once

#include <ctime>
#include <string>

#include "Common.h"

struct EngineTime {
    long timezoneOffset;  // seconds west of UTC
    int daylight;         // tm_isdst of the moment the cache was filled
};

extern EngineTime engineTime;

// Milliseconds since the epoch.
long getCurrentTime();
long getTimeZone();
// Refreshes engineTime from the C library; run when the logger starts.
void updateEngineTime();
// Local time of *t with the cached zone; takes no lock.
void dn_localtime_r(const time_t* t, struct tm* out);
// "%Y-%m-%d %H:%M:%S,mmm" with the cached zone.
std::string getTime();
