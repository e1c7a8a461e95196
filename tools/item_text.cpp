#include "tools/item_text.h"

#include <cstdio>

namespace tools {
namespace {

// The top byte of some minimums is the host's own marking, not part of the number.
uint32_t Quantity(uint32_t minimum) { return minimum & 0x00FFFFFF; }

}  // namespace

// The default bit is worded only together with RESULT_DONE; a code that matches no case is shown
// as its number.
std::string ResultText(int32_t result) {
  switch (result) {
    case RESULT_DONE:
      return "done";
    case RESULT_DONE | RESULT_IS_DEFAULT:
      return "done (default)";
    case RESULT_FAILED:
      return "failed";
    case RESULT_NOT_SUPPORTED:
      return "not supported";
    case RESULT_BUFFER_TOO_SMALL:
      return "buffer too small";
    case RESULT_NO_ANSWER:
      return "no answer";
    default:
      return "result " + std::to_string(result);
  }
}

// Returns an empty string for a code without a name here, so a caller must be ready to show the
// number instead.
std::string ResultName(int32_t result) {
  switch (result) {
    case RESULT_DONE:
      return "RESULT_DONE";
    case RESULT_DONE | RESULT_IS_DEFAULT:
      return "RESULT_DONE|RESULT_IS_DEFAULT";
    case RESULT_FAILED:
      return "RESULT_FAILED";
    case RESULT_NOT_SUPPORTED:
      return "RESULT_NOT_SUPPORTED";
    case RESULT_BUFFER_TOO_SMALL:
      return "RESULT_BUFFER_TOO_SMALL";
    case RESULT_NO_ANSWER:
      return "RESULT_NO_ANSWER";
    default:
      return "";
  }
}

// Masking out the default bit makes both forms of "done" count as success.
bool ResultSucceeded(int32_t result) { return (result & ~RESULT_IS_DEFAULT) == RESULT_DONE; }

std::string ValueMeaning(const ItemDescriptor &d, uint32_t value) {
  if (d.options) {
    if (value < d.count && d.options[value]) return std::string("\"") + d.options[value] + "\"";
    return "(no such option)";
  }
  if (d.flags & ITEM_FLAG_READING) return "";
  if (d.count == 2 && d.step == 1 && Quantity(d.minimum) == 0)
    return value == 0 ? "off" : value == 1 ? "on" : "(beyond the switch)";
  if (d.count > 1 && d.step > 0) {
    if (value >= d.count) return "(beyond the scale)";
    uint64_t q = Quantity(d.minimum) + static_cast<uint64_t>(value) * d.step;
    return "= " + std::to_string(q);
  }
  return "";
}

std::string RangeText(const ItemDescriptor &d) {
  char text[96] = "";
  if (d.flags & ITEM_FLAG_READING) {
    std::snprintf(text, sizeof text, "reading %u..%u", d.lowLimit, d.highLimit);
  } else if (d.options) {
    std::snprintf(text, sizeof text, "%u options", d.count);
  } else if (d.count > 0 && d.step > 0 && Quantity(d.minimum) != 0) {
    std::snprintf(text, sizeof text, "0..%u (%u + p*%u)", d.count - 1, Quantity(d.minimum), d.step);
  } else if (d.count > 0) {
    std::snprintf(text, sizeof text, "0..%u", d.count - 1);
  }
  return text;
}

std::string RangeRefusal(const ItemDescriptor &d, uint32_t value) {
  // Besides accepting every value for an item without a range, this keeps count - 1 below from
  // wrapping.
  if (d.count == 0) return "";
  char text[160] = "";
  if (d.options) {
    if (value >= d.count)
      std::snprintf(text, sizeof text, "%u is not an option of this item (0..%u)", value,
                    d.count - 1);
  } else if (d.flags & ITEM_FLAG_READING) {
    if (value < d.lowLimit || value > d.highLimit)
      std::snprintf(text, sizeof text, "%u is outside the reading's range %u..%u", value,
                    d.lowLimit, d.highLimit);
  } else if (value >= d.count) {
    // The message gives both the positions and the quantities they stand for: count 64, minimum 8
    // and step 1 refuse position 64 with "(0..63, 8..71)".
    uint64_t top = Quantity(d.minimum) + static_cast<uint64_t>(d.count - 1) * d.step;
    std::snprintf(text, sizeof text,
                  "position %u is beyond the item's %u positions (0..%u, %u..%llu)", value, d.count,
                  d.count - 1, Quantity(d.minimum), static_cast<unsigned long long>(top));
  }
  return text;
}

}  // namespace tools
