/* The host library stand-in from C: what the plug-in handed to Register, in the order it came.
 * In libhoststandin (pkg-config kesta-hoststandin, CMake KestaBoard::hoststandin); the C++
 * form is sim/host_standin.h. */
#ifndef BOARDSIM_HOST_STANDIN_H
#define BOARDSIM_HOST_STANDIN_H
#include <stddef.h>

#include "brellis/item_model.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BoardsimRegisteredItem {
  ItemGetInfoCallback getInfo;
  ItemGetItemCallback getItem;
  ItemSetItemCallback setItem;
} BoardsimRegisteredItem;

/* How many items Register received since the last clear. Call it while no library is being
 * loaded: a load adds to the list meanwhile. */
size_t boardsim_registered_count(void);
/* Copies the callbacks of the `index`-th registration into `item`: 0, or -1 (and `item` left
 * alone) when there is no such registration or `item` is null. */
int boardsim_registered_item(size_t index, BoardsimRegisteredItem *item);
/* Forgets every registration, as before another load. */
void boardsim_clear_registered(void);

#ifdef __cplusplus
}
#endif

#endif /* BOARDSIM_HOST_STANDIN_H */
