// A stand-in plug-in for the tool tests: one setting whose SetItem waits at a gate, a FIFO
// named by GATED_LIBRARY_GATE, until the test lets it go, so that the test can signal the
// tool while a write is in progress.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "framework/host_register.h"

namespace {

uint32_t g_value = 0;

// Opening the FIFO waits for the test to open its end; a byte from it lets the call return.
void PassGate() {
  const char *gate = std::getenv("GATED_LIBRARY_GATE");
  if (!gate) return;
  const int fd = ::open(gate, O_RDONLY);
  if (fd < 0) return;
  char byte;
  while (::read(fd, &byte, 1) < 0) {
  }
  ::close(fd);
}

void GetInfo(ItemDescriptor *d) {
  *d = ItemDescriptor{};
  d->id = 0x7E570001;
  d->name = "Gated setting";
  d->step = 1;
  d->count = 2;
}

ItemStatus *GetItem(ItemStatus *s) {
  s->value = g_value;
  s->result = RESULT_DONE;
  return s;
}

ItemStatus *SetItem(ItemStatus *s) {
  PassGate();
  g_value = s->value;
  s->result = RESULT_DONE;
  return s;
}

struct Registration {
  Registration() { Register(GetInfo, GetItem, SetItem); }
} g_registration;

}  // namespace

extern "C" int mainA() { return 0; }
extern "C" int mainW() { return 0; }
