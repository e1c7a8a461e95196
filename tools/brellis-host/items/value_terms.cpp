/*
 * Converts typed text into the raw value an item takes, and raw values back into words. Both
 * parsers accept a raw number first and look at terms only after that. A quantity goes through
 * Split for its unit, Decimal for an exact integer in the scale's own unit, and Position for its
 * step index. An empty optional means "not this kind of text", so the caller goes on to the next
 * kind. Text of the right kind with a bad value throws a UsageError starting with "VALUE: ", a
 * prefix the profile code strips.
 */
#include "tools/brellis-host/items/value_terms.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "tools/brellis-host/items/item_encoding.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/number_parser.h"

namespace tools {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative char values, such
// as the bytes of non-ASCII text.
std::string Lower(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// "-75", "+1.25", "1250": a signed decimal scaled by 10^decimals, exactly.
std::optional<int64_t> Decimal(std::string_view text, int decimals) {
  // With two decimals, "1.25" gathers 1, 12, 125 and is complete; "-75" gathers 75, is padded to
  // 7500 and returned as -7500. No floating point is involved, so nothing is rounded.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t whole = 0;
  size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    whole = whole * 10 + (text[i] - '0');
    // Stopping at 2^40 leaves room for the scaling below: the callers here ask for at most five
    // decimals, and 2^40 times 10^5 still fits in 64 bits.
    if (whole > (int64_t{1} << 40)) return std::nullopt;
  }
  int fraction = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
      if (++fraction > decimals) {
        // Extra zeros are harmless: with two decimals "1.2500" is still 125, while "1.255" has no
        // exact value and is refused.
        if (text[i] != '0') return std::nullopt;  // finer than the unit
        --fraction;
        continue;
      }
      whole = whole * 10 + (text[i] - '0');
    }
  }
  // Digits on either side of the point count, so ".5" and "5." pass, while an empty text, a lone
  // sign or trailing characters do not.
  if (digits == 0 || i != text.size()) return std::nullopt;
  for (; fraction < decimals; ++fraction) whole *= 10;
  return negative ? -whole : whole;
}

// The quantity with its unit split off: "1250mV" -> ("1250", "mv"); spaces between allowed.
std::pair<std::string, std::string> Split(std::string_view text) {
  // Only trailing letters form the unit, so "1.25 V" gives ("1.25", "v") and a text without
  // letters has an empty unit.
  size_t end = text.size();
  while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string number(text.substr(0, end));
  while (!number.empty() && number.back() == ' ') number.pop_back();
  return {number, Lower(text.substr(end))};
}

// Quantities of a voltage scale in units of 10 µV when the minimum is so marked, else mV.
bool TenMicrovolt(uint32_t minimum) { return (minimum >> 24) == kTenMicrovoltMark; }

// The position whose quantity is `q` on the scale minimum + p * step, p < count.
// `range`, when given, words the whole range: a value on the scale's steps beyond its ends is
// said to be outside it, not off the scale.
uint32_t Position(int64_t q, int64_t minimum, uint32_t step, uint32_t count, std::string_view text,
                  const std::string &unitText, const std::string &range = "") {
  // On a scale from 800 in steps of 5 with count 3, 805 is position 1, 803 is off the scale and
  // 815 would be position 3, beyond the end. A count of 0 leaves the top open. Without `range`
  // every refusal is made here, so the second throw is reached only when a range was given.
  if (step == 0 || (q - minimum) % step != 0 || (range.empty() && q < minimum) ||
      (range.empty() && count > 0 && (q - minimum) / step >= count)) {
    throw UsageError("VALUE: " + std::string(text) + " is not on the item's scale (" + unitText +
                     ")");
  }
  if (q < minimum || (count > 0 && (q - minimum) / step >= count))
    throw UsageError("VALUE: " + std::string(text) + " is outside the item's range (" + range +
                     ")");
  return static_cast<uint32_t>((q - minimum) / step);
}

std::string MillivoltText(int64_t tenMicrovolts) {
  char text[48];
  // 125000 prints as "1250 mV" and 125025 as "1250.25 mV".
  if (tenMicrovolts % 100 == 0)
    std::snprintf(text, sizeof text, "%" PRId64 " mV", tenMicrovolts / 100);
  else
    std::snprintf(text, sizeof text, "%" PRId64 ".%02" PRId64 " mV", tenMicrovolts / 100,
                  tenMicrovolts % 100);
  return text;
}

// Millivolts typed for a voltage scale: its position.
std::optional<uint32_t> VoltagePosition(uint32_t minimum, uint32_t step, uint32_t count,
                                        std::string_view text) {
  auto [number, unit] = Split(text);
  if (unit != "mv" && unit != "v") return std::nullopt;
  const bool fine = TenMicrovolt(minimum);
  // In the scale's own unit: 10 µV (two decimals of a millivolt) or whole millivolts.
  const int decimals = (unit == "v" ? 3 : 0) + (fine ? 2 : 0);
  // "1.25V" becomes 125000 on a 10 µV scale (five decimals) and 1250 on a millivolt scale (three).
  auto q = Decimal(number, decimals);
  if (!q) throw UsageError("VALUE: " + std::string(text) + " is not a voltage this item takes");
  // Only the millivolt scale is read as signed, which lets an offset scale start below zero.
  const int64_t low = fine ? Quantity(minimum) : SignedQuantity(minimum);
  // The test for 0 keeps the unsigned count - 1 from wrapping round.
  const int64_t top = low + static_cast<int64_t>(count ? count - 1 : 0) * step;
  auto mv = [&](int64_t v) {
    return fine ? MillivoltText(v) : (low < 0 && v > 0 ? "+" : "") + std::to_string(v) + " mV";
  };
  const std::string steps = " in steps of " + (fine ? MillivoltText(step) : std::to_string(step) + " mV");
  return Position(*q, low, step, count, text, "from " + mv(low) + steps,
                  count ? mv(low) + " to " + mv(top) + steps : "");
}

}  // namespace

uint32_t ValueInTerms(const ItemDescriptor &d, std::string_view text) {
  // A raw number is returned with no check against the item's range; Resolve in the profile code
  // runs CheckValue on it afterwards. It also wins over an option whose text is itself a number.
  if (auto raw = ParseNumber(text)) return *raw;
  const std::string lower = Lower(text);
  // An item with options ends here: either a text matches, ignoring case, and its index is the
  // value, or the error lists the choices. Null texts are passed over.
  if (d.options) {
    for (uint32_t i = 0; i < d.count; ++i)
      if (d.options[i] && Lower(d.options[i]) == lower) return i;
    std::string list;
    for (uint32_t i = 0; i < d.count; ++i)
      if (d.options[i]) list += std::string(list.empty() ? "" : ", ") + "\"" + d.options[i] + "\"";
    throw UsageError("VALUE: \"" + std::string(text) + "\" is not an option of this item (" + list +
                     ", or the option's index)");
  }
  if (Kind(d.id) == kKindSwitch || (d.count == 2 && d.step == 1 && Quantity(d.minimum) == 0)) {
    if (lower == "on" || lower == "enabled") return 1;
    if (lower == "off" || lower == "disabled") return 0;
  }
  const uint32_t minimum = Quantity(d.minimum);
  // Both "x52" and "52x" are taken. With minimum 8 and step 1 the result is 44, the position and
  // not the ratio itself.
  if (IsRatioItem(d.id) && !lower.empty() && (lower.front() == 'x' || lower.back() == 'x')) {
    const std::string digits =
        lower.front() == 'x' ? lower.substr(1) : lower.substr(0, lower.size() - 1);
    if (auto ratio = ParseNumber(digits))
      return Position(*ratio, minimum, d.step, d.count, text,
                      "ratios x" + std::to_string(minimum) + " to x" +
                          std::to_string(minimum + (d.count ? d.count - 1 : 0) * d.step));
  }
  if (Kind(d.id) == kKindVoltage && !(d.flags & ITEM_FLAG_READING))
    if (auto p = VoltagePosition(d.minimum, d.step, d.count, text)) return *p;
  if (Kind(d.id) == kKindFrequency && !IsRatioItem(d.id)) {
    // The base clock's scale counts kilohertz.
    auto [number, unit] = Split(text);
    if (unit == "mhz" || unit == "khz") {
      // Three decimals turn megahertz into kilohertz: "100.5MHz" is 100500, which on a scale from
      // 80000 in steps of 100 is position 205.
      auto q = Decimal(number, unit == "mhz" ? 3 : 0);
      if (!q) throw UsageError("VALUE: " + std::string(text) + " is not a frequency");
      return Position(*q, minimum, d.step, d.count, text,
                      "from " + std::to_string(minimum) + " kHz in steps of " +
                          std::to_string(d.step) + " kHz");
    }
  }
  throw UsageError("VALUE: \"" + std::string(text) +
                   "\" is neither a number (decimal, or hexadecimal after 0x) nor a value in this "
                   "item's terms");
}

uint32_t SubItemValueInTerms(const SubItem &s, std::string_view text) {
  if (auto raw = ParseNumber(text)) return *raw;
  // The word "none" is accepted for sub-item 1 alone, where 0 asks for no target.
  if (s.subId == 1 && Lower(text) == "none") return 0;
  if (s.subId == 0 || s.subId == 1) {
    // A target's position 0 asks for none; its positions count from the minimum otherwise.
    if (auto p = VoltagePosition(s.minimum, s.step, s.count, text)) return *p;
  }
  throw UsageError("VALUE: \"" + std::string(text) + "\" is neither a number nor a voltage " +
                   SubItemName(s.subId) + " takes");
}

std::string ValueTerms(const ItemDescriptor &d, uint32_t value) {
  std::string meaning = ValueMeaning(d, value);
  // The size test keeps a single quote character from counting as both ends. Without its quotes an
  // option's text can be typed back into ValueInTerms.
  if (meaning.size() >= 2 && meaning.front() == '"' && meaning.back() == '"')
    return meaning.substr(1, meaning.size() - 2);
  // A meaning that opens with "=" or "(" is not used as a term of its own, so the number is shown
  // instead.
  if (meaning.empty() || meaning[0] == '=' || meaning[0] == '(') return std::to_string(value);
  return meaning;
}

std::string SubItemTerms(const SubItem &s) {
  std::string meaning = SubItemMeaning(s);
  return meaning.empty() ? std::to_string(s.value) : meaning;
}

}  // namespace tools
