// Preloaded into the export child by a test: the program takes as long to
// start as on a very busy machine, ORVANTA_SLOW_START seconds before main.
// Other programs that load it are not slowed.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void slowStart(void) {
    const char* seconds = getenv("ORVANTA_SLOW_START");
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (!seconds || n <= 0) {
        return;
    }
    exe[n] = '\0';
    const char* slash = strrchr(exe, '/');
    if (strcmp(slash ? slash + 1 : exe, "orvanta-edit-export") != 0) {
        return;
    }
    struct timespec left = {atoi(seconds), 0};
    while (nanosleep(&left, &left) != 0) {
    }
}
