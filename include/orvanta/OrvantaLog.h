// The library's logging: printf-style functions per level, a process-wide
// threshold and the "OrvantaCore" logger behind them.
#pragma once

#include <cstdarg>
#include <string>

#include "orvanta/OrvantaExport.h"

namespace el {
class LogMessage;
}

namespace Orvanta {
namespace Core {
namespace Log {
// Threshold in 0..6: a message is written when its level is at least this
// value; 0 writes nothing.
DN_EXPORT extern int LOGGER_LOG_LEVEL;
// Set once, when the logger is first configured.
DN_EXPORT extern bool LOGGER_INIT;
}  // namespace Log
}  // namespace Core
}  // namespace Orvanta

DN_EXPORT void DNPrintLog(int level, const char* format, va_list args);
DN_EXPORT void DNLogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
DN_EXPORT void DNLogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
DN_EXPORT void DNLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
DN_EXPORT void DNLogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
DN_EXPORT void DNLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
DN_EXPORT void DNLogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

DN_EXPORT void setLoggerLevel(int level);
DN_EXPORT void initLogger();
DN_EXPORT std::string getPid(const el::LogMessage* message);

// Writes the message at the info level whatever the threshold.
DN_EXPORT void QKPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
DN_EXPORT void QKAbort();
// Local time as "%Y-%m-%d %H:%M:%S.mmm".
DN_EXPORT std::string GetTimeLabel();
// The engine version, "2.4.4.release".
DN_EXPORT std::string QKVersion();
