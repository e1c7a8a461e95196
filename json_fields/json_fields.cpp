#include "json_fields/json_fields.h"

#include <filesystem>
#include <fstream>

#include "json_fields/shown_text.h"

namespace json_fields {

using nlohmann::json;

namespace {

std::string Where(const std::string &path, const std::string &problem) {
  return path.empty() ? problem : path + ": " + problem;
}

bool PlainName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

std::string Count(size_t n, const char *what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

FieldError::FieldError(std::string path, std::string problem)
    : std::runtime_error(Where(path, problem)), path_(std::move(path)), problem_(std::move(problem)) {}

namespace {

// The value as compact JSON, its texts as ShownText gives them, until the text has more than
// `budget` bytes: each list or object written adds a byte before its members, so however
// deep the value, the writing stops within `budget` levels.
void WriteShown(const json &value, size_t budget, std::string &out) {
  if (out.size() > budget) return;
  switch (value.type()) {
    case json::value_t::string: {
      // Only its start is shown: a few bytes past the budget complete the character the cut
      // falls in.
      std::string_view text = value.get_ref<const std::string &>();
      out += json(ShownText(text.substr(0, budget + 4))).dump();
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json &member : value) {
        if (out.size() > budget) return;
        if (!first) out += ',';
        first = false;
        WriteShown(member, budget, out);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto &[name, member] : value.items()) {
        if (out.size() > budget) return;
        if (!first) out += ',';
        first = false;
        out += json(ShownText(std::string_view(name).substr(0, budget + 4))).dump() + ':';
        WriteShown(member, budget, out);
      }
      out += '}';
      return;
    }
    default:
      out += value.dump();
  }
}

}  // namespace

std::string Shown(const json &value) {
  constexpr size_t kShown = 40;
  std::string text;
  WriteShown(value, kShown, text);
  return QuotedStart(text, kShown);
}

std::string MemberPath(const std::string &parent, std::string_view name) {
  std::string member = PlainName(name) ? std::string(name) : Shown(json(std::string(name)));
  return parent.empty() ? member : parent + "." + member;
}

std::optional<uint64_t> NumberFromText(std::string_view text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t first = hex ? 2 : 0;
  if (text.size() == first) return std::nullopt;
  const uint64_t base = hex ? 16 : 10;
  uint64_t n = 0;
  for (size_t i = first; i < text.size(); ++i) {
    int digit = HexDigit(text[i]);
    if (digit < 0 || (!hex && digit > 9)) return std::nullopt;
    if (n > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    n = n * base + static_cast<uint64_t>(digit);
  }
  return n;
}

void Field::Refuse(const std::string &problem) const { throw FieldError(path_, problem); }

void Field::Expected(const std::string &what) const {
  Refuse("expected " + what + ", not " + Shown(*value_));
}

const Field &Field::Object() const {
  if (!value_->is_object()) Expected("an object");
  return *this;
}

bool Field::Has(std::string_view name) const {
  return Object().value_->contains(name);
}

std::optional<Field> Field::Optional(std::string_view name) const {
  auto it = Object().value_->find(name);
  if (it == value_->end()) return std::nullopt;
  return Field(*it, MemberPath(path_, name));
}

Field Field::Member(std::string_view name, const std::string &expected) const {
  auto it = Object().value_->find(name);
  if (it == value_->end()) throw FieldError(MemberPath(path_, name), "missing; expected " + expected);
  return Field(*it, MemberPath(path_, name));
}

std::vector<std::pair<std::string, Field>> Field::Members() const {
  std::vector<std::pair<std::string, Field>> members;
  for (const auto &[key, value] : Object().value_->items())
    members.emplace_back(key, Field(value, MemberPath(path_, key)));
  return members;
}

void Field::CollectUnknown(std::initializer_list<std::string_view> known,
                           std::vector<std::string> &unknown) const {
  for (const auto &[key, value] : Object().value_->items()) {
    bool found = false;
    for (std::string_view name : known) found = found || key == name;
    if (!found) unknown.push_back(MemberPath(path_, key));
  }
}

void Field::OnlyKnown(std::initializer_list<std::string_view> known) const {
  std::vector<std::string> unknown;
  CollectUnknown(known, unknown);
  RefuseUnknown(unknown);
}

void RefuseUnknown(const std::vector<std::string> &paths) {
  if (paths.empty()) return;
  std::string names;
  for (const auto &path : paths) names += (names.empty() ? "\"" : ", \"") + path + "\"";
  throw FieldError("", (paths.size() == 1 ? "unknown field " : "unknown fields ") + names);
}

size_t Field::Size() const {
  if (!value_->is_array()) Expected("a list");
  return value_->size();
}

Field Field::At(size_t index) const {
  if (index >= Size()) throw FieldError(path_ + "[" + std::to_string(index) + "]", "missing");
  return Field((*value_)[index], path_ + "[" + std::to_string(index) + "]");
}

const std::string &Field::String() const {
  if (!value_->is_string()) Expected("a text");
  return value_->get_ref<const std::string &>();
}

bool Field::Flag() const {
  if (!value_->is_boolean()) Expected("true or false");
  return value_->get<bool>();
}

uint64_t Field::Number(uint64_t max, Text text) const {
  std::optional<uint64_t> n;
  if (value_->is_number_unsigned())
    n = value_->get<uint64_t>();
  else if (text == Text::kAllowed && value_->is_string())
    n = NumberFromText(value_->get_ref<const std::string &>());
  if (!n || *n > max)
    Expected("a whole number from 0 to " + std::to_string(max) +
             (text == Text::kAllowed ? ", or its text (decimal, or hexadecimal after 0x)" : ""));
  return *n;
}

int64_t Field::Signed(int64_t min, int64_t max) const {
  bool fits = false;
  if (value_->is_number_unsigned())
    fits = value_->get<uint64_t>() <= static_cast<uint64_t>(max) && max >= 0;
  else if (value_->is_number_integer())
    fits = value_->get<int64_t>() >= min && value_->get<int64_t>() <= max;
  if (!fits)
    Expected("a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return value_->is_number_unsigned() ? static_cast<int64_t>(value_->get<uint64_t>())
                                      : value_->get<int64_t>();
}

std::vector<uint8_t> Field::HexBytes() const {
  const std::string &text = String();
  if (text.size() % 2)
    Refuse("expected two hexadecimal digits per byte, not " + Count(text.size(), "digit"));
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0)
      Refuse("expected hexadecimal digits, not " + Shown(json(text.substr(i, 2))) +
             " at digit " + std::to_string(i + 1));
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

uint64_t NumberName(const std::string &name, const std::string &path, uint64_t max,
                    const std::string &what) {
  auto n = NumberFromText(name);
  if (!n || *n > max)
    throw FieldError(MemberPath(path, name),
                     "expected " + what + " from 0 to " + std::to_string(max) +
                         " as the name (decimal, or hexadecimal after 0x)");
  return *n;
}

std::string Unusable(const std::string &kind, const std::string &file, const std::string &detail) {
  return "the " + kind + " " + file + " cannot be used: " + detail;
}

std::string Unusable(const std::string &kind, const std::string &file, const FieldError &error,
                     uint64_t line) {
  return Unusable(kind, file, (line ? "line " + std::to_string(line) + ": " : "") + error.what());
}

bool ReadText(const std::string &file, uintmax_t maxBytes, const std::string &kind,
              std::string *text, std::string *problem) {
  std::error_code ec;
  // A directory opens as a stream and fails only on its first read.
  if (std::filesystem::is_directory(file, ec)) {
    *problem = "it is a directory";
    return false;
  }
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    *problem = "cannot be read: " + ec.message();
    return false;
  }
  if (size > maxBytes) {
    *problem = "it is " + std::to_string(size) + " bytes, more than the " +
               std::to_string(maxBytes >> 20) + " MiB a " + kind + " may have";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *problem = "cannot be opened";
    return false;
  }
  text->assign(static_cast<size_t>(size), '\0');
  in.read(text->data(), static_cast<std::streamsize>(size));
  if (in.bad()) {
    *problem = "cannot be read";
    return false;
  }
  text->resize(static_cast<size_t>(in.gcount()));
  return true;
}

namespace {

// Line and column of the byte at offset (0-based) of text.
std::string Place(const std::string &text, size_t offset, uint64_t firstLine) {
  uint64_t line = firstLine, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The offset of the first list or object opened deeper than kMaxNesting, npos when none is:
// found before the parse, so that no deeper document is ever built, written back or shown.
size_t TooDeep(const std::string &text) {
  size_t depth = 0;
  bool inText = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inText) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inText = false;
    } else if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace

bool Parse(const std::string &text, json *out, std::string *problem, uint64_t firstLine) {
  if (const size_t at = TooDeep(text); at != std::string::npos) {
    *problem = "nested more than " + std::to_string(kMaxNesting) + " lists and objects deep at " +
               Place(text, at, firstLine);
    return false;
  }
  try {
    *out = json::parse(text);
    return true;
  } catch (const json::parse_error &e) {
    // Where the parser stopped, as line and column, and what it wanted there, without the
    // library's own prefix or the text it had read last (which can be a whole line of hex).
    std::string why = e.what();
    if (size_t at = why.find("syntax error"); at != std::string::npos) why = why.substr(at);
    if (size_t at = why.find("; last read"); at != std::string::npos) why.resize(at);
    *problem = "not JSON at " + Place(text, e.byte ? e.byte - 1 : 0, firstLine) + " (" + why + ")";
    return false;
  } catch (const json::out_of_range &e) {
    // A number no JSON reader can hold (beyond a double's range): named by where it starts.
    const std::string what = e.what();
    const size_t open = what.find('\''), close = what.rfind('\'');
    const std::string number =
        open != std::string::npos && close > open ? what.substr(open + 1, close - open - 1) : "";
    const size_t at = number.empty() ? std::string::npos : text.find(number);
    *problem = "not JSON" +
               (at == std::string::npos ? std::string() : " at " + Place(text, at, firstLine)) +
               " (a number too large to hold: " + Shown(json(number)) + ")";
    return false;
  }
}

}  // namespace json_fields
