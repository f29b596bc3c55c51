// Compiled with the flags of core/'s target, this must fail: nothing above
// platform/win32/ may reach the inside of the POSIX layer. With the flags of
// the layer itself it builds, which shows the header is real.
#include "platform/win32/posix/internal/kernel_object.h"

int main() { return 0; }
