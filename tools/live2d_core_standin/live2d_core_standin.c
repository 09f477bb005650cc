/* A stand-in of the Live2D core library for the tests: every export named
   by the variant's definition file leads to this one function. Nothing in
   the program calls an entry point; the binding only looks them up. */
int Live2DCoreStandInEntry(void) { return 0; }
