// Processor identification for the Windows plug-in, which executes the
// instruction itself instead of importing it as a call.
#include <stdint.h>

#include "platform/system_services.h"

extern "C" void CpuidEx(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  uint32_t a, b, c, d;
  asm volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf));
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}
