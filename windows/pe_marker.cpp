// Host tool of the Windows build: puts a text marker into the DOS stub of a linked
// PE file and keeps the header checksum right, or checks that both are in place.
//
//   pe_marker stamp FILE MARKER OFFSET   write MARKER at OFFSET, recompute the checksum
//   pe_marker check FILE MARKER OFFSET   exit 0 only if MARKER is there and the checksum holds
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLfanewOffset = 0x3C;
// Signature (4) + file header (20) + the checksum's place in the optional header (64),
// the same for PE32 and PE32+.
constexpr uint32_t kChecksumFromLfanew = 4 + 20 + 64;

struct Image {
  std::vector<uint8_t> bytes;
  uint32_t lfanew = 0;

  uint32_t Load32(uint32_t offset) const {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
  }
  void Store32(uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  uint32_t ChecksumOffset() const { return lfanew + kChecksumFromLfanew; }
  uint32_t StoredChecksum() const { return Load32(ChecksumOffset()); }

  // The image checksum: a folded 16-bit sum of the file with the checksum
  // field counted as zero, plus the file length.
  uint32_t ComputeChecksum() const {
    const uint32_t skip = ChecksumOffset();
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
      if (i >= skip && i < skip + 4) continue;
      uint32_t word = bytes[i];
      if (i + 1 < bytes.size()) word |= static_cast<uint32_t>(bytes[i + 1]) << 8;
      sum += word;
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + bytes.size());
  }
};

[[noreturn]] void Fail(const std::string &file, const std::string &why) {
  std::fprintf(stderr, "pe_marker: %s: %s\n", file.c_str(), why.c_str());
  std::exit(1);
}

Image Read(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file, "cannot open");
  Image image;
  image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image.bytes.size() < 0x40 || image.bytes[0] != 'M' || image.bytes[1] != 'Z')
    Fail(file, "not an MZ executable");
  image.lfanew = image.Load32(kLfanewOffset);
  if (image.lfanew < 0x40 || image.bytes.size() < image.lfanew + kChecksumFromLfanew + 4 ||
      std::memcmp(&image.bytes[image.lfanew], "PE\0\0", 4) != 0)
    Fail(file, "no PE header");
  return image;
}

void Write(const std::string &file, const Image &image) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  if (!out) Fail(file, "cannot write");
}

// The marker must stay inside the DOS stub, between the MZ header and the PE header.
void CheckPlace(const std::string &file, const Image &image, const std::string &marker,
                uint32_t offset) {
  if (offset < 0x40 || offset + marker.size() > image.lfanew)
    Fail(file, "marker would leave the DOS stub");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pe_marker stamp|check FILE MARKER OFFSET\n");
    return 2;
  }
  const std::string mode = argv[1], file = argv[2], marker = argv[3];
  char *end = nullptr;
  const unsigned long offset = std::strtoul(argv[4], &end, 0);
  if (*end != 0 || marker.empty()) {
    std::fprintf(stderr, "pe_marker: bad marker or offset\n");
    return 2;
  }
  Image image = Read(file);
  CheckPlace(file, image, marker, static_cast<uint32_t>(offset));

  if (mode == "stamp") {
    // A linker-written checksum that we cannot reproduce means we would write a wrong one.
    if (image.StoredChecksum() != 0 && image.StoredChecksum() != image.ComputeChecksum())
      Fail(file, "the linked file's checksum does not match this tool's computation");
    std::memcpy(&image.bytes[offset], marker.data(), marker.size());
    image.Store32(image.ChecksumOffset(), image.ComputeChecksum());
    Write(file, image);
    return 0;
  }
  if (mode == "check") {
    bool ok = true;
    if (std::memcmp(&image.bytes[offset], marker.data(), marker.size()) != 0) {
      std::fprintf(stderr, "pe_marker: %s: marker missing at 0x%lX\n", file.c_str(), offset);
      ok = false;
    }
    if (image.StoredChecksum() != image.ComputeChecksum()) {
      std::fprintf(stderr, "pe_marker: %s: checksum 0x%08X, computed 0x%08X\n", file.c_str(),
                   image.StoredChecksum(), image.ComputeChecksum());
      ok = false;
    }
    return ok ? 0 : 1;
  }
  std::fprintf(stderr, "pe_marker: unknown mode %s\n", mode.c_str());
  return 2;
}
