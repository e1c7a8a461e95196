// The firmware's UEFI variable store, keyed by vendor GUID and UTF-16 name.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware/guid.h"

namespace sim {

struct Variable {
  std::vector<uint8_t> data;
  uint32_t attributes = 7;  // non-volatile, boot-service and run-time access
};

class VariableStore {
 public:
  struct Key {
    Guid guid;
    std::u16string name;
    // By GUID, then name; written out so the header stays C++17.
    bool operator<(const Key &o) const { return guid != o.guid ? guid < o.guid : name < o.name; }
    bool operator==(const Key &o) const { return guid == o.guid && name == o.name; }
  };

  void Set(const Guid &guid, const std::u16string &name, std::vector<uint8_t> data,
           uint32_t attributes = 7);
  bool Erase(const Guid &guid, const std::u16string &name);
  const Variable *Find(const Guid &guid, const std::u16string &name) const;
  Variable *Find(const Guid &guid, const std::u16string &name);
  const std::map<Key, Variable> &All() const { return variables_; }

  // One field of 1 to 4 bytes, little-endian; nothing when the variable is
  // missing or the field does not lie inside its data.
  std::optional<uint32_t> ReadField(const Guid &guid, const std::u16string &name, uint32_t offset,
                                    uint32_t size) const;
  bool WriteField(const Guid &guid, const std::u16string &name, uint32_t offset, uint32_t size,
                  uint32_t value);

  // Byte access for tests: a missing variable or byte reads as nothing.
  std::optional<uint8_t> Byte(const Guid &guid, const std::u16string &name, uint32_t offset) const;
  void SetByte(const Guid &guid, const std::u16string &name, uint32_t offset, uint8_t value);

 private:
  std::map<Key, Variable> variables_;
};

std::string Narrow(const std::u16string &text);

}  // namespace sim
