// Broken-down local time without locks, environment or time-zone database.
#pragma once

#include <ctime>

#include "Common.h"

// tz: seconds west of UTC; dst: daylight-saving flag.
void nolocks_localtime(struct tm* out, time_t t, time_t tz, int dst);
