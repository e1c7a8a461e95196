/* The library's named exports. They take four words and do nothing: items are
   reached only through the callbacks handed to Register. Written in C because
   C++ reserves the name main. */
#include <stdint.h>

#include "platform/abi_config.h"

EXPORTED_FROM_DLL void main(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
EXPORTED_FROM_DLL void mainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
EXPORTED_FROM_DLL void mainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

void main(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
}

void mainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { main(a, b, c, d); }

void mainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { main(a, b, c, d); }
