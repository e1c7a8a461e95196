// SHA-256 of a byte string (FIPS 180-4), as lowercase hex: how the update history names a
// capsule whatever path it was given by.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

std::string Sha256Hex(const uint8_t *data, size_t length);

}  // namespace tools
