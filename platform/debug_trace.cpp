#include "platform/debug_trace.h"

#include "platform/device_lock.h"
#include "platform/system_services.h"

namespace platform {
namespace {

constexpr uint32_t kMaxCharacters = kTraceBufferSize - 1;

struct Output {
  char *buffer;
  uint32_t length;
  void Put(char c) {
    // Anything beyond the buffer is dropped; the terminator always fits.
    if (length < kMaxCharacters) buffer[length++] = c;
  }
};

void PutNumber(Output &out, uint32_t magnitude, uint32_t base, uint32_t width, bool zeroFill) {
  char digits[10];
  uint32_t count = 0;
  do {
    uint32_t d = magnitude % base;
    digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    magnitude /= base;
  } while (magnitude != 0);
  for (uint32_t i = count; i < width; ++i) out.Put(zeroFill ? '0' : ' ');
  while (count > 0) out.Put(digits[--count]);
}

// Two threads never mix their messages in the one shared buffer.
platform::DeviceLock g_traceLock;
char g_traceBuffer[kTraceBufferSize];

}  // namespace

const char *FormatTraceV(char *buffer, const char *format, va_list arguments) {
  if (format == nullptr) return "Null";
  Output out{buffer, 0};
  for (const char *p = format; *p != 0; ++p) {
    char c = *p;
    if (c == '\n') {
      out.Put('\r');
      out.Put('\n');
      continue;
    }
    if (c == '\r') continue;
    if (c != '%') {
      out.Put(c);
      continue;
    }
    bool zeroFill = false;
    uint32_t width = 0;
    ++p;
    while (*p == '0') {
      zeroFill = true;
      ++p;
    }
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + static_cast<uint32_t>(*p - '0');
      ++p;
    }
    switch (*p) {
      case 'x':
      case 'X':
        PutNumber(out, va_arg(arguments, uint32_t), 16, width, zeroFill);
        break;
      case 'u':
        PutNumber(out, va_arg(arguments, uint32_t), 10, width, zeroFill);
        break;
      case 'd': {
        int32_t v = va_arg(arguments, int32_t);
        uint32_t magnitude = static_cast<uint32_t>(v);
        if (v < 0) {
          out.Put('-');
          magnitude = 0u - magnitude;
        }
        PutNumber(out, magnitude, 10, width, zeroFill);
        break;
      }
      case 'c':
        out.Put(static_cast<char>(va_arg(arguments, uint32_t) & 0xFF));
        break;
      case 's': {
        const char *text = va_arg(arguments, const char *);
        if (text != nullptr) {
          for (; *text != 0; ++text) out.Put(*text);
        }
        break;
      }
      case '%':
        out.Put('%');
        break;
      case 0:
        --p;  // the format ends inside the conversion
        break;
      default:
        break;  // an unknown conversion vanishes and takes no argument
    }
  }
  buffer[out.length] = 0;
  return buffer;
}

const char *FormatTrace(char *buffer, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const char *text = FormatTraceV(buffer, format, arguments);
  va_end(arguments);
  return text;
}

void DebugTrace(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  {
    platform::DeviceLockGuard guard(g_traceLock);
    OutputDebugStringA(FormatTraceV(g_traceBuffer, format, arguments));
  }
  va_end(arguments);
}

}  // namespace platform
