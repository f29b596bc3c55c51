/* The floor of the start-up figures: a library that does nothing, so that
 * loading it and calling it once costs what any library's load and call
 * cost on the machine at that moment. */
int benchTrivial(void) { return 1; }
