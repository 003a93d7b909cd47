// The engine's one way of including easylogging++: every translation unit
// that sees the library's classes must see the same configuration macros.
#pragma once

#ifndef ELPP_THREAD_SAFE
#define ELPP_THREAD_SAFE
#endif
#ifndef ELPP_NO_DEFAULT_LOG_FILE
#define ELPP_NO_DEFAULT_LOG_FILE
#endif
#ifndef ELPP_NO_CHECK_MACROS
#define ELPP_NO_CHECK_MACROS
#endif

#include <easylogging++.h>
