#include "tools/brellis-host/items/item_catalogue.h"

#include <string>

#include "tools/brellis-host/items/item_blocks.h"
#include "tools/brellis-host/items/item_encoding.h"
#include "tools/brellis-host/items/item_reach.h"
#include "tools/brellis-host/items/item_text.h"

namespace tools {
namespace {

// Where the catalogue's own tables are, for the messages that send a maintainer there.
constexpr const char *kReachFile = "tools/brellis-host/items/item_reach.cpp";
constexpr const char *kBlocksFile = "tools/brellis-host/items/item_blocks.cpp";

// The kind byte of the id, as the item tables use it.
const char *KindText(uint32_t id) {
  switch (Kind(id)) {
    case 0x01:
      return "frequency";
    case 0x02:
      return "voltage";
    case 0x03:
      return "temperature";
    case 0x04:
      return "fan speed";
    case 0x06:
      return "number";
    case 0x07:
      return "on/off";
    case 0x08:
      return "choice";
    case 0x0D:
      return "data block";
    default:
      return "";
  }
}

// Pipes would end a table cell.
std::string Cell(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out.empty() ? "—" : out;
}

std::string RangeOrOptions(const ItemDescriptor &d) {
  char text[96];
  if (d.options) {
    std::string list;
    for (uint32_t i = 0; i < d.count; ++i) {
      if (!list.empty()) list += ", ";
      list += std::to_string(i) + " " +
              (d.options[i] ? "\"" + std::string(d.options[i]) + "\"" : "(none)");
    }
    return list;
  }
  // A reading without limits (the default core ratio) passes a position like a setting.
  const bool limited = d.lowLimit != 0 || d.highLimit != 0;
  if ((d.flags & ITEM_FLAG_READING) && (limited || d.count == 0)) {
    std::snprintf(text, sizeof text, "reading %u..%u", d.lowLimit, d.highLimit);
    return text;
  }
  if (d.count == 0) return "";
  if (d.step > 0 && Quantity(d.minimum) != 0) {
    const int64_t minimum = SignedQuantity(d.minimum);
    std::snprintf(text, sizeof text, "%s0..%u: %lld + p × %u",
                  d.flags & ITEM_FLAG_READING ? "reading " : "", d.count - 1,
                  static_cast<long long>(minimum), d.step);
    return text;
  }
  std::snprintf(text, sizeof text, "0..%u", d.count - 1);
  return text;
}

// "0x40 (buffer too small)": the code as the header names it, and its word.
std::string ResultCode(int32_t result) {
  char text[16];
  std::snprintf(text, sizeof text, result < 0 ? "%d" : "0x%X", static_cast<int>(result));
  return std::string(text) + " (" + ResultText(result) + ")";
}

// GetItem with a buffer of `capacity` bytes, as a host makes its first call (value 0).
std::string GetWithCapacity(const HostItem &item, uint32_t capacity, bool *accepted) {
  std::vector<uint8_t> buffer(capacity + 4, 0);
  ItemStatus s{};
  s.dataSize = capacity;
  s.dataBuffer = buffer.data();
  item.callbacks.getItem(&s);
  *accepted = s.result != RESULT_BUFFER_TOO_SMALL;
  return std::to_string(capacity) + " bytes: result " + ResultCode(s.result) + ", dataSize " +
         std::to_string(s.dataSize);
}

// The data-block items' table; what the plug-in answers is measured, the layouts are
// tools/brellis-host/items/item_blocks.cpp's, and each declared size is tried against the plug-in.
void PrintDataBlocks(const std::vector<HostItem> &items, std::vector<std::string> *problems) {
  std::printf(
      "\n## Data-block items\n\n"
      "A data-block item has the kind byte 0x0D in its id (bits 23-16: 0xGG0DNNNN); its "
      "descriptor has count 0 and no options, so only the id tells it. It exchanges a block "
      "through ItemStatus.dataBuffer: dataSize holds the buffer's capacity in bytes on entry and, "
      "after GetItem, the bytes the item placed. The plug-in never reports the size it needs: "
      "pass the buffer below. Measured: GetItem on a fresh load of the default board with value "
      "0, with the buffer to pass and (for a block of one size) 4 bytes less.\n\n"
      "| Id | Name | GetItem: buffer to pass | Measured | GetItem places | SetItem takes |\n"
      "|---|---|---|---|---|---|\n");
  char id[16];
  for (const HostItem &item : items) {
    if (!IsDataBlockItem(item.info)) continue;
    std::snprintf(id, sizeof id, "%08X", item.info.id);
    const ItemBlock *block = BlockOf(item.info.id);
    if (!block) {
      problems->push_back(std::string("data-block item ") + id + " has no row in " + kBlocksFile);
      continue;
    }
    std::string measured, capacity = "—";
    if (block->getCapacity > 0) {
      bool accepted = false;
      capacity = std::to_string(block->getCapacity) + " bytes" +
                 (block->fixedSize ? "" : " (the most it places)");
      measured = GetWithCapacity(item, block->getCapacity, &accepted);
      if (!accepted)
        problems->push_back(std::string("data-block item ") + id + " refuses the " +
                            std::to_string(block->getCapacity) + " bytes " + kBlocksFile +
                            " gives");
      if (block->fixedSize) {
        bool smallerAccepted = false;
        measured += "; " + GetWithCapacity(item, block->getCapacity - 4, &smallerAccepted);
        if (smallerAccepted)
          problems->push_back(std::string("data-block item ") + id + " takes fewer than the " +
                              std::to_string(block->getCapacity) + " bytes " + kBlocksFile +
                              " gives");
      }
    }
    std::printf("| %s | %s | %s | %s | %s | %s |\n", id, Cell(item.Name()).c_str(),
                Cell(capacity).c_str(), Cell(measured).c_str(), Cell(block->getLayout).c_str(),
                Cell(block->setLayout).c_str());
  }
}

}  // namespace

std::vector<std::string> PrintItemCatalogue(const std::vector<HostItem> &items, const std::string &board) {
  std::printf(
      "# Items of the plug-in\n\n"
      "Generated by `scripts/update-docs.sh` from `brellis-host list --markdown`: every item the "
      "plug-in registers on %s, in registration order. Do not edit; "
      "change the item tables (or `tools/brellis-host/items/item_reach.cpp` for the hardware, "
      "lock and SetItem columns, `tools/brellis-host/items/item_blocks.cpp` for the data "
      "blocks) and run the script.\n\n"
      "Values are positions: position p of a scale stands for minimum + p × step; a choice "
      "passes the option's index; a reading passes the quantity itself. Global Lock: whether the "
      "item's GetItem and SetItem take the ACPI Global Lock (or only one of them).\n\n"
      "The host checks values: most items store whatever SetItem gives them, beyond the range "
      "too. The Unit and Range columns are also C data, `include/brellis/item_ranges.h` "
      "(`brellis-host list --c-header`, generated and checked with this file), with each "
      "item's scale; a data-block item's block is in the last table.\n\n"
      "%zu items.\n\n"
      "| Id | Name | Group | Hardware reached | Kind | Unit | Range or options | Global Lock | "
      "SetItem writes |\n"
      "|---|---|---|---|---|---|---|---|---|\n",
      board.c_str(), items.size());
  std::vector<std::string> problems;
  for (const HostItem &item : items) {
    const ItemDescriptor &d = item.info;
    const ItemReach &reach = ReachOf(d.id);
    char id[16], group[8];
    std::snprintf(id, sizeof id, "%08X", d.id);
    if (!HasReachRow(d.id))
      problems.push_back(std::string("item ") + id + " has no row of its own in " + kReachFile);
    std::snprintf(group, sizeof group, "0x%02X", d.id >> 24);
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", id,
                Cell(d.name ? d.name : "(header)").c_str(), group, Cell(reach.hardware).c_str(),
                Cell(KindText(d.id)).c_str(), Cell(UnitOf(d.id)).c_str(),
                Cell(RangeOrOptions(d)).c_str(), Cell(reach.globalLock).c_str(),
                Cell(reach.setWrites).c_str());
  }
  PrintDataBlocks(items, &problems);
  return problems;
}

}  // namespace tools
