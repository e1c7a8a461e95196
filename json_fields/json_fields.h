// Reading the fields of the JSON files the tools take (board profiles, board states, driver
// recordings, the tools' own files): every read knows where it is in the document and refuses
// what it cannot take by saying what belongs there, so that every file's refusals read alike:
//   the board state cc.json cannot be used: variables[3].attributes: expected a whole number
//   from 0 to 4294967295, not -1
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json_fields {

// A field that cannot be taken: where it is ("processor.msrs.\"0x999\"", "variables[3].data";
// empty for a fault of the whole document) and what is wrong there.
class FieldError : public std::runtime_error {
 public:
  FieldError(std::string path, std::string problem);
  const std::string &path() const { return path_; }
  const std::string &problem() const { return problem_; }

 private:
  std::string path_, problem_;
};

// Whether a number may also be given as a text: decimal, or hexadecimal after 0x.
enum class Text { kRefused, kAllowed };

// The value as the file has it, cut short when long (a whole section, a long hex text).
std::string Shown(const nlohmann::json &value);
// The path of a member: plain names after a dot, any other name quoted
// (processor.msrs."0x999"); the document's own members have no dot in front.
std::string MemberPath(const std::string &parent, std::string_view name);
// A number written as text ("0x1A0", "416"), as a member name or a field allows it.
std::optional<uint64_t> NumberFromText(std::string_view text);

// One value of a document and its path. Holds a reference: the document outlives it.
class Field {
 public:
  Field(const nlohmann::json &value, std::string path) : value_(&value), path_(std::move(path)) {}

  const nlohmann::json &value() const { return *value_; }
  const std::string &path() const { return path_; }
  // "PATH: PROBLEM"
  [[noreturn]] void Refuse(const std::string &problem) const;
  // "PATH: expected WHAT, not VALUE"
  [[noreturn]] void Expected(const std::string &what) const;

  // Objects: refused when the value is not one.
  const Field &Object() const;
  bool Has(std::string_view name) const;
  std::optional<Field> Optional(std::string_view name) const;
  // A member that must be there ("PATH.name: missing; expected WHAT").
  Field Member(std::string_view name, const std::string &expected) const;
  // Every member in the document's order, each with its path.
  std::vector<std::pair<std::string, Field>> Members() const;
  // The paths of members not named, for a reader that refuses them all together.
  void CollectUnknown(std::initializer_list<std::string_view> known,
                      std::vector<std::string> &unknown) const;
  // The same, refused at once.
  void OnlyKnown(std::initializer_list<std::string_view> known) const;

  // Lists: refused when the value is not one.
  size_t Size() const;
  Field At(size_t index) const;

  const std::string &String() const;
  bool Flag() const;
  // A whole number from 0 to max, taken only as written: a negative, fractional or larger
  // one is refused rather than cut to the field's width.
  uint64_t Number(uint64_t max, Text text = Text::kRefused) const;
  int64_t Signed(int64_t min, int64_t max) const;
  // Two hexadecimal digits per byte.
  std::vector<uint8_t> HexBytes() const;

 private:
  const nlohmann::json *value_;
  std::string path_;
};

// Refuses the fields a reader collected, all in one message ("unknown fields \"a\", \"b.c\"").
void RefuseUnknown(const std::vector<std::string> &paths);

// A member name that stands for a number (an MSR index, a register): "PATH.\"name\":
// expected WHAT as the name".
uint64_t NumberName(const std::string &name, const std::string &path, uint64_t max,
                    const std::string &what);

// Whole files. KIND names the file for its reader ("board state", "board profile",
// "recording").
// "the KIND FILE cannot be used: DETAIL"
std::string Unusable(const std::string &kind, const std::string &file, const std::string &detail);
// The same for a refused field, with the line of a file of one document a line.
std::string Unusable(const std::string &kind, const std::string &file, const FieldError &error,
                     uint64_t line = 0);

// Reads a whole file of at most maxBytes (whole MiB). False with *problem set ("cannot be
// read: ...", "it is a directory", "it is N bytes, more than the M MiB a KIND may have") when
// it cannot; a larger file is refused from its size alone, unread.
bool ReadText(const std::string &file, uintmax_t maxBytes, const std::string &kind,
              std::string *text, std::string *problem);
// How deep lists and objects may nest in a document: the deepest of the tools' own files
// nests five levels, and a deeper document would take the JSON library's recursion past any
// stack.
inline constexpr size_t kMaxNesting = 256;
// Parses one document. False with *problem set ("not JSON at line L, column C (why)"; "nested
// more than 256 lists and objects deep at line L, column C") when the text is not JSON or
// nests deeper than kMaxNesting; firstLine numbers the lines of a text that is part of a file.
bool Parse(const std::string &text, nlohmann::json *out, std::string *problem,
           uint64_t firstLine = 1);

}  // namespace json_fields
