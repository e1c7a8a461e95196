/* The item model shared between the plug-in and its host: the descriptor and status
 * records, result codes, operation and flag bits. Compiles as C (C11 or later) and as
 * C++; freestanding (only <stdint.h>). */
#ifndef BRELLIS_ITEM_MODEL_H
#define BRELLIS_ITEM_MODEL_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ItemDescriptor {
  uint32_t id;
  const char *name;
  uint32_t flags;
  uint32_t defaultValue;
  uint32_t minimum;
  uint32_t step;
  uint32_t count;
  const char *const *options;
  uint32_t lowLimit;
  uint32_t highLimit;
} ItemDescriptor;

typedef struct ItemStatus {
  int32_t result;
  uint32_t reserved1; /* never touched by the library */
  uint32_t value;
  uint32_t operation;
  uint32_t reserved4; /* never touched */
  uint32_t reserved5; /* never touched */
  uint32_t dataSize;
  void *dataBuffer;
} ItemStatus;

/* The callbacks use the C calling convention on i686 (cdecl: the caller removes the argument),
 * also where a compiler's default is another (-mrtd, /Gz); on x86-64 there is one convention. */
#if defined(__i386__) || defined(_M_IX86)
#if defined(__GNUC__)
#define BRELLIS_CALLBACK __attribute__((cdecl))
#else
#define BRELLIS_CALLBACK __cdecl
#endif
#else
#define BRELLIS_CALLBACK
#endif

/* Each registered item's three callbacks (docs/binary-interface.md says what each reads and
 * writes). GetItem and SetItem return the pointer they were given. */
typedef void(BRELLIS_CALLBACK *ItemGetInfoCallback)(ItemDescriptor *);
typedef ItemStatus *(BRELLIS_CALLBACK *ItemGetItemCallback)(ItemStatus *);
typedef ItemStatus *(BRELLIS_CALLBACK *ItemSetItemCallback)(ItemStatus *);

#ifdef __cplusplus
}
#endif

/* C++ gives the constants the record fields' own types; C has only int enumerators,
 * which hold every one of these values. */
#ifdef __cplusplus
#define BRELLIS_ENUM(type) enum : type
#else
#define BRELLIS_ENUM(type) enum
#endif

BRELLIS_ENUM(int32_t){
    RESULT_FAILED = 0,
    RESULT_DONE = 1,
    RESULT_NOT_SUPPORTED = 2,
    RESULT_IS_DEFAULT = 0x20,
    RESULT_BUFFER_TOO_SMALL = 0x40,
    RESULT_NO_ANSWER = -1,
};

BRELLIS_ENUM(uint32_t){
    OPERATION_SAVE = 0x1,
    OPERATION_APPLY = 0x2,
};

/* Flag bits of ItemDescriptor.flags. The two unnamed bits are named by their value: the
 * library sets them and never tests them. */
BRELLIS_ENUM(uint32_t){
    /* On every group header, on the group 0x00 items and on the core select and ratio items;
     * the turbo ratio constructors add it when the processor does not allow the ratio to be
     * changed. Its meaning is the host's. */
    ITEM_FLAG_40000000 = 0x40000000,
    /* On the sensor readings and on "Default Performance Core Ratio". */
    ITEM_FLAG_READING = 0x20000000,
    /* On the voltage, fan control and performance items. Its meaning is the host's. */
    ITEM_FLAG_08000000 = 0x08000000,
    /* Built and kept in its slot, not registered with the host. */
    ITEM_FLAG_INTERNAL = 0x04000000,
};

#undef BRELLIS_ENUM

#if defined(__i386__) || defined(_M_IX86)
#ifdef __cplusplus
#define BRELLIS_LAYOUT(check, text) static_assert(check, text)
#else
#define BRELLIS_LAYOUT(check, text) _Static_assert(check, text)
#endif
BRELLIS_LAYOUT(sizeof(ItemDescriptor) == 40, "host descriptor is ten 32-bit words");
BRELLIS_LAYOUT(sizeof(ItemStatus) == 32, "host status record is eight 32-bit words");
BRELLIS_LAYOUT(__builtin_offsetof(ItemDescriptor, name) == 4, "descriptor layout");
BRELLIS_LAYOUT(__builtin_offsetof(ItemDescriptor, options) == 28, "descriptor layout");
BRELLIS_LAYOUT(__builtin_offsetof(ItemDescriptor, highLimit) == 36, "descriptor layout");
BRELLIS_LAYOUT(__builtin_offsetof(ItemStatus, value) == 8, "status layout");
BRELLIS_LAYOUT(__builtin_offsetof(ItemStatus, operation) == 12, "status layout");
BRELLIS_LAYOUT(__builtin_offsetof(ItemStatus, dataSize) == 24, "status layout");
BRELLIS_LAYOUT(__builtin_offsetof(ItemStatus, dataBuffer) == 28, "status layout");
#undef BRELLIS_LAYOUT
#endif

#endif /* BRELLIS_ITEM_MODEL_H */
