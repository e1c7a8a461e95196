// The library's diagnostic traces: a small printf-like formatter feeding OutputDebugStringA.
#pragma once
#include <stdarg.h>
#include <stdint.h>

namespace platform {

inline constexpr uint32_t kTraceBufferSize = 128;  // 127 characters and the terminator

// Formats into a caller's buffer of kTraceBufferSize bytes; returns the buffer,
// or the constant text "Null" when format is null (the buffer is then untouched).
const char *FormatTraceV(char *buffer, const char *format, va_list arguments);
const char *FormatTrace(char *buffer, const char *format, ...);

// Formats into the library's trace buffer and hands the text to OutputDebugStringA.
void DebugTrace(const char *format, ...);

}  // namespace platform
