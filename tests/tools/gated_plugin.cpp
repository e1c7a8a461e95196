// A stand-in plug-in for the tool tests: one setting whose SetItem waits at a gate, a FIFO
// named by GATED_LIBRARY_GATE, until the test writes a byte into it, so that the test can signal the
// tool while a write is in progress.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "framework/host_register.h"

namespace {

uint32_t g_value = 0;

// Waits for a byte from the FIFO, polling: a call blocked in the system would, under
// ThreadSanitizer, see no signal until it returned.
void PassGate() {
  const char *gate = std::getenv("GATED_LIBRARY_GATE");
  const int fd = gate ? ::open(gate, O_RDONLY | O_NONBLOCK) : -1;
  if (fd < 0) return;
  char byte;
  while (::read(fd, &byte, 1) != 1) {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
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
