// AddressSanitizer's tracking of dynamic TLS guesses the size of blocks that
// glibc allocates for modules loaded with dlopen (the GL driver) from the
// words in front of them; with some heap layouts the guess is garbage and the
// leak check at exit crashes scanning it. This program does not track dynamic
// TLS; the leak check still runs on everything else.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
