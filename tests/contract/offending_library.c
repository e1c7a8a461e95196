/* A library that breaks the contract on purpose: it imports from the C library
   (so it has a NEEDED entry) and exports a name outside the list. The contract
   check must refuse it. */
#include <string.h>

unsigned long ExtraExport(const char *text) { return strlen(text); }
void main(unsigned a, unsigned b, unsigned c, unsigned d) { (void)a; (void)b; (void)c; (void)d; }
