/*
 * Caches the zone offset and daylight flag so that later conversions need only arithmetic.
 * updateEngineTime has to run first; until then the cache is zero and times come out as UTC.
 */
#include "Base/dntime.h"

#include <sys/time.h>

#include <chrono>
#include <cstdio>

#include "Base/localtime.h"

EngineTime engineTime = {0, 0};

long getCurrentTime() {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

long getTimeZone() {
    return timezone;
}

void updateEngineTime() {
    // Sets the C library's timezone variable, which getTimeZone reads on the next line.
    tzset();
    engineTime.timezoneOffset = getTimeZone();
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    engineTime.daylight = local.tm_isdst;
}

void dn_localtime_r(const time_t* t, struct tm* out) {
    nolocks_localtime(out, *t, engineTime.timezoneOffset, engineTime.daylight);
}

std::string getTime() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local = {};
    nolocks_localtime(&local, now.tv_sec, engineTime.timezoneOffset, engineTime.daylight);
    // The date part takes 20 characters and the milliseconds three, so 24 bytes with the
    // terminator.
    char buffer[32];
    size_t n = strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S,", &local);
    snprintf(buffer + n, sizeof(buffer) - n, "%03d", static_cast<int>(now.tv_usec / 1000));
    return buffer;
}
