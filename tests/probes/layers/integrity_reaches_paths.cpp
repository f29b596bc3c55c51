// Compiled with the flags of integrity/'s target, this must fail: the layer
// is handed its keys and texts and reaches no part of the platform. With the
// flags of core/, which reads the key file, it builds.
#include "platform/paths/install_paths.h"

int main() { return 0; }
