/*
 * Formats printf-style messages into a stack buffer and writes them through easylogging++ under
 * one lock. The leveled functions go through DNPrintLog, which drops a message below the threshold
 * before the logger is even configured; QKPrint skips that test. The first message let through
 * configures the logger, once per process, and fork handlers take the same lock so that a child
 * can go on logging.
 */
#include "Log/corelog.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "Base/dntime.h"
#include "Log/elpp.h"

namespace Orvanta {
namespace Core {
namespace Log {
int LOGGER_LOG_LEVEL = 1;
bool LOGGER_INIT = false;
}  // namespace Log
}  // namespace Core
}  // namespace Orvanta

namespace {

constexpr const char* kLoggerName = "OrvantaCore";
constexpr size_t kMessageBufferSize = 4096;

std::once_flag gInitOnce;
// Held around every write, and across fork: a child forked while another
// thread was inside the logging library would otherwise inherit its lock
// taken and hang on its first line.
std::mutex gWriteLock;

void initLoggerForFork();
// A configuration still running on another thread is finished first: the
// child could not finish it (it takes the C library's time-zone lock).
void lockForFork() {
    initLoggerForFork();
    gWriteLock.lock();
}
void unlockAfterFork() { gWriteLock.unlock(); }

struct ForkHandlers {
    ForkHandlers() { pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork); }
};
// Constructed when the engine is loaded, so the handlers are in place before later forks. Parent
// and child each release their own copy of the lock.
ForkHandlers gForkHandlers;
// True on the thread that is configuring the logger, so that its own
// "Logger init" line does not wait for itself.
thread_local bool gConfiguring = false;

int currentThreshold() {
    return __atomic_load_n(&Orvanta::Core::Log::LOGGER_LOG_LEVEL, __ATOMIC_RELAXED);
}

el::Level libraryLevel(int level) {
    switch (level) {
        case 1: return el::Level::Trace;
        case 2: return el::Level::Debug;
        case 3: return el::Level::Info;
        case 4: return el::Level::Warning;
        case 5: return el::Level::Error;
        case 6: return el::Level::Fatal;
        default: return el::Level::Info;
    }
}

void writeLine(el::Level level, const char* text) {
    std::lock_guard<std::mutex> guard(gWriteLock);
    // The temporary Writer emits the line when it is destroyed at the end of this statement, while
    // the guard is still held.
    el::base::Writer(level, __FILE__, __LINE__, ELPP_FUNC).construct(1, kLoggerName) << text;
}

void formatAndWrite(int level, const char* format, va_list args) {
    char buffer[kMessageBufferSize];
    // Longer messages are cut to 4095 characters plus the NUL.
    vsnprintf(buffer, sizeof(buffer), format, args);
    writeLine(libraryLevel(level), buffer);
}

void configureLogger() {
    gConfiguring = true;
    // Set on entry, so it means that configuration has begun, not that it is finished;
    // initLoggerForFork relies on call_once to wait for the end.
    __atomic_store_n(&Orvanta::Core::Log::LOGGER_INIT, true, __ATOMIC_RELEASE);

    el::Configurations conf;
    conf.setToDefault();
    el::Loggers::addFlag(el::LoggingFlag::AutoSpacing);
    updateEngineTime();
    // The library calls getPid for each line, so a forked child prints its own process id.
    el::Helpers::installCustomFormatSpecifier(el::CustomFormatSpecifier("%pid", getPid));
    conf.setGlobally(el::ConfigurationType::Format, "%datetime [%level] [%logger] [%pid] : %msg");
    conf.setGlobally(el::ConfigurationType::Filename, "/dev/null");
    el::Loggers::reconfigureLogger(kLoggerName, conf);

    DNLogInfo("Logger init");
    gConfiguring = false;
}

void initLoggerForFork() {
    if (__atomic_load_n(&Orvanta::Core::Log::LOGGER_INIT, __ATOMIC_ACQUIRE) && !gConfiguring) {
        std::call_once(gInitOnce, configureLogger);
    }
}

}  // namespace

void initLogger() {
    // Reached from the "Logger init" line: entering call_once again from inside its own callable
    // would deadlock.
    if (gConfiguring) {
        return;
    }
    std::call_once(gInitOnce, configureLogger);
}

std::string getPid(const el::LogMessage*) {
    return std::to_string(static_cast<long>(getpid()));
}

void DNPrintLog(int level, const char* format, va_list args) {
    int threshold = currentThreshold();
    // Threshold 0 silences every level; threshold 4 drops levels 1 to 3 and keeps 4 to 6.
    if (threshold == 0 || threshold > level) {
        return;
    }
    initLogger();
    formatAndWrite(level, format, args);
}

#define DN_DEFINE_LOG_FUNCTION(name, level) \
    void name(const char* format, ...) {    \
        va_list args;                       \
        va_start(args, format);             \
        DNPrintLog(level, format, args);    \
        va_end(args);                       \
    }

DN_DEFINE_LOG_FUNCTION(DNLogTrace, 1)
DN_DEFINE_LOG_FUNCTION(DNLogDebug, 2)
DN_DEFINE_LOG_FUNCTION(DNLogInfo, 3)
DN_DEFINE_LOG_FUNCTION(DNLogWarn, 4)
DN_DEFINE_LOG_FUNCTION(DNLogError, 5)
DN_DEFINE_LOG_FUNCTION(DNLogFatal, 6)

#undef DN_DEFINE_LOG_FUNCTION

void setLoggerLevel(int level) {
    // Clamped to 0..6: -3 becomes 0 and turns logging off, 9 becomes 6 and still lets level 6
    // through.
    if (level < 0) {
        level = 0;
    } else if (level > 6) {
        level = 6;
    }
    __atomic_store_n(&Orvanta::Core::Log::LOGGER_LOG_LEVEL, level, __ATOMIC_RELAXED);
}

void QKPrint(const char* format, ...) {
    initLogger();
    va_list args;
    va_start(args, format);
    formatAndWrite(3, format, args);
    va_end(args);
}

void QKAbort() {}

std::string GetTimeLabel() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    char buffer[48];
    size_t n = strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    // Appended over the terminating NUL of the date; 7250 microseconds give ".007".
    snprintf(buffer + n, sizeof(buffer) - n, ".%03d", static_cast<int>(now.tv_usec / 1000));
    return buffer;
}

std::string QKVersion() {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%d.%d.%d.%s", 2, 4, 4, "release");
    return buffer;
}
