// The one function of the host library: registers the three callbacks of one item.
#pragma once
#include "framework/item_model.h"
#include "platform/abi_config.h"

#ifndef NARVIL_IMPORT
#define NARVIL_IMPORT IMPORTED_FROM_DLL
#endif

C_LINKAGE_BEGIN
NARVIL_IMPORT int32_t NARVIL_CALL Register(ItemGetInfoCallback getInfo, ItemGetItemCallback getItem,
                                           ItemSetItemCallback setItem);
C_LINKAGE_END
