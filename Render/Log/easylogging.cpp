// The logging library's implementation, compiled once into the engine.
// Its local-time conversion is routed to the engine's lock-free one.
#include <ctime>

void dn_localtime_r(const time_t* t, struct tm* out);

#include "elpp.h"

#undef elpptime_r
#define elpptime_r dn_localtime_r

#include <easylogging++.cc>

// The library's storage, created when the engine is loaded.
INITIALIZE_EASYLOGGINGPP
