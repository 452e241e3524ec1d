// Shared by the fuzz targets.
#ifndef KVZP_FUZZ_H
#define KVZP_FUZZ_H

#include <cstdlib>

// A broken invariant stops the fuzzer with a crash report.
#define KVZP_FUZZ_CHECK(c) \
    do {                   \
        if (!(c))          \
            std::abort();  \
    } while (0)

#endif
