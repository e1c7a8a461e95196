// Whether this program is built with AddressSanitizer or ThreadSanitizer: GCC defines a macro
// for each, clang answers __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define BOARD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOARD_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define BOARD_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BOARD_THREAD_SANITIZER 1
#endif
#endif
