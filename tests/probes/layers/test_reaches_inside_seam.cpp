// Compiled with the flags of a test program or fuzz target that is not the
// POSIX layer's own, this must fail: the inside of the layer is given only
// to the files that test it (*_posix_test.cpp, *_posix_fuzzer.cpp). With
// the flags of the layer itself it builds, which shows the header is real.
#include "platform/win32/posix/internal/system_calls.h"

int main() { return 0; }
