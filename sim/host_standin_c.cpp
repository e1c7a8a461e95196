// The C form of the host stand-in (include/boardsim/host_standin.h), over host::Registered().
#include "boardsim/host_standin.h"

#include "sim/host_standin.h"

extern "C" {

size_t boardsim_registered_count(void) { return host::Registered().size(); }

int boardsim_registered_item(size_t index, BoardsimRegisteredItem *item) {
  const std::vector<host::RegisteredItem> &items = host::Registered();
  if (!item || index >= items.size()) return -1;
  item->getInfo = items[index].getInfo;
  item->getItem = items[index].getItem;
  item->setItem = items[index].setItem;
  return 0;
}

void boardsim_clear_registered(void) { host::Clear(); }

}  // extern "C"
