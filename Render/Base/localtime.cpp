/*
 * Turns epoch seconds into calendar fields by pure arithmetic: it shifts to local time, splits off
 * the time of day, then counts whole years and months off the remaining days.
 */
#include "Base/localtime.h"

namespace {
bool isLeapYear(long year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
}  // namespace

void nolocks_localtime(struct tm* out, time_t t, time_t tz, int dst) {
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    out->tm_isdst = dst;
    // An offset of -3600 with dst 1 turns t = 0 into 7200, so the hour is 2.
    time_t s = t - tz + 3600 * static_cast<time_t>(dst);
    time_t days = s / 86400;
    time_t rest = s % 86400;
    out->tm_hour = static_cast<int>(rest / 3600);
    out->tm_min = static_cast<int>((rest % 3600) / 60);
    out->tm_sec = static_cast<int>((rest % 3600) % 60);
    // Day 0, 1 January 1970, was a Thursday, weekday 4.
    out->tm_wday = static_cast<int>((days + 4) % 7);

    long year = 1970;
    while (true) {
        time_t yearLength = isLeapYear(year) ? 366 : 365;
        if (days < yearLength) {
            break;
        }
        days -= yearLength;
        year++;
    }
    // Taken before the month loop uses up days.
    out->tm_yday = static_cast<int>(days);

    int month = 0;
    while (month < 11) {
        int length = kMonthDays[month] + (month == 1 && isLeapYear(year) ? 1 : 0);
        if (days < length) {
            break;
        }
        days -= length;
        month++;
    }
    out->tm_mon = month;
    out->tm_mday = static_cast<int>(days + 1);
    out->tm_year = static_cast<int>(year - 1900);
}
