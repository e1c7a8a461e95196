// Both tools on the other backends, run as a user would: the Linux provider against a fake
// root (dry run by default, refusing another board) and recordings replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drivers/record/recording_format.h"
#include "sim/board.h"
#include "sim/flash/default_image.h"
#include "tests/drivers/fake_root.h"
#include "tests/support/tool_run.h"

namespace {

using support::Quote;
using support::ToolRun;

// Fixture for running the two tools as separate commands. A test gets its own scratch directory
// for output files and its own fake root, and reads a ToolRun's exit code, standard output and
// standard error.
class DriverTools : public ::testing::Test {
 protected:
  // The order matters: FakeRoot copies the memory and ACPI tables of the board it is given, so the
  // default board has to be installed first.
  void SetUp() override {
    sim::InstallDefaultBoard(sim::board());
    root_ = std::make_unique<support::FakeRoot>(sim::board());
  }
  ToolRun Host(const std::string &arguments) {
    return support::RunTool(BRELLIS_HOST_TOOL, arguments);
  }
#ifdef TARNFELD_FLASH_TOOL
  ToolRun Flash(const std::string &arguments) {
    return support::RunTool(TARNFELD_FLASH_TOOL, arguments);
  }
#endif
  // Ends in a space so that a test can append its command directly. Nothing here allows writes, so
  // a run with these options alone is a dry run.
  std::string Linux() const { return "--driver linux --root " + Quote(root_->Path()) + " "; }

  support::ScratchDirectory scratch_;
  std::unique_ptr<support::FakeRoot> root_;
};

TEST_F(DriverTools, LinuxDriverIsADryRunByDefault) {
  // The digest taken before the run is compared with one taken after it, so a write to a device
  // file would show even if the tool did not report it.
  std::string before = root_->Digest();
  ToolRun run = Host(Linux() + "set 10080003 1 --save");
  // Exit code 2 is what these tests see for usage errors and refusals. Other codes are accepted,
  // because plain files do not answer the mailbox and the setting itself may not succeed.
  EXPECT_NE(run.exitCode, 2) << run.Both();
  EXPECT_EQ(root_->Digest(), before) << "a dry run changes no file";
  EXPECT_NE(run.err.find("writes were not performed:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  port 0xB2 <- 0x90 (1 byte)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  memory 0x7FEF0000 <-"), std::string::npos) << run.err;

  // The report of suppressed writes goes to standard error. If it leaked into standard output, the
  // first character would no longer open the JSON object.
  ToolRun json = Host(Linux() + "--json get 10080003");
  EXPECT_EQ(json.out.front(), '{') << "standard output keeps its JSON: " << json.out;
}

// A dry run's set reaches no hardware, and its read-back is the plug-in's own cache: the result
// line and the JSON say so, with the number of writes the set held back.
TEST_F(DriverTools, ADryRunSetSaysNothingReachedTheHardware) {
  ToolRun text = Host(Linux() + "set 10080003 1 --save");
  EXPECT_EQ(text.exitCode, 0) << text.Both();
  const size_t at = text.out.find("10080003 Fast Boot: set, dry run, nothing reached the hardware (");
  ASSERT_NE(at, std::string::npos) << text.out;
  const size_t held = std::stoul(text.out.substr(text.out.find('(', at) + 1));
  EXPECT_GT(held, 0u);
  EXPECT_NE(text.out.find(" writes held back), done, value 1"), std::string::npos) << text.out;

  ToolRun json = Host(Linux() + "--json set 10080003 1 --save");
  EXPECT_EQ(json.exitCode, 0) << json.Both();
  nlohmann::json set = nlohmann::json::parse(json.out)["set"];
  EXPECT_EQ(set["reachedHardware"], false);
  EXPECT_EQ(set["heldBackWrites"], held);
  EXPECT_FALSE(nlohmann::json::parse(json.out).contains("readBack"));

  // The simulated board is the hardware of its own runs.
  nlohmann::json simulated = nlohmann::json::parse(Host("--json set 10080003 1 --save").out);
  EXPECT_EQ(simulated["set"]["reachedHardware"], true);
  EXPECT_FALSE(simulated["set"].contains("heldBackWrites"));
}

TEST_F(DriverTools, LinuxDriverWritesOnlyWhenAllowed) {
  // Has to come before the digest: it replaces the msr file and changes dev/mem itself, and those
  // edits must not count as writes by the tool.
  root_->QuietDevices();
  std::string before = root_->Digest();
  ToolRun run = Host(Linux() + "--allow-writes get 10080003");
  ASSERT_NE(run.exitCode, 2) << run.Both();
  EXPECT_NE(root_->Digest(), before);
  // The same doorbell that a dry run reports as "port 0xB2 <- 0x90" now lands in the file standing
  // for the I/O ports, at offset 0xB2.
  EXPECT_EQ(root_->Read("dev/port", 0xB2, 1)[0], 0x90);
  EXPECT_EQ(run.err.find("not performed"), std::string::npos) << run.err;
}

TEST_F(DriverTools, LinuxDriverRefusesAnotherBoard) {
  // Overwrites the matching identity that the FakeRoot constructor wrote, so the refusal comes
  // from the board name and not from a missing file.
  root_->SetIdentity("Some Vendor", "Other Board");
  std::vector<ToolRun> runs = {Host(Linux() + "list")};
#ifdef TARNFELD_FLASH_TOOL
  runs.push_back(Flash(Linux() + "backup " + scratch_.At("b.bin")));
#endif
  // A refusal has the same form in both tools: exit code 2, the board name that was found on
  // standard error, and nothing on standard output that a script could take for a result.
  for (const ToolRun &run : runs) {
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_NE(run.err.find("board_name \"Other Board\""), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Descriptions only: the fake root never enables Global Lock events, so every reading
  // would wait out its ten seconds of real time for them.
  EXPECT_NE(Host(Linux() + "--force-board list --no-values").exitCode, 2);
}

TEST_F(DriverTools, ARecordedSessionReplaysWithTheSameOutput) {
  std::string recording = scratch_.At("session.jsonl");
  ToolRun recorded = Host("--record " + recording + " --json list");
  ASSERT_EQ(recorded.exitCode, 0) << recorded.Both();
  ToolRun replayed = Host("--driver replay:" + recording + " --json list");
  EXPECT_EQ(replayed.exitCode, 0) << replayed.Both();
  EXPECT_EQ(replayed.out, recorded.out);

  ToolRun other = Host("--driver replay:" + recording + " get 10080003");
  EXPECT_EQ(other.exitCode, 1) << other.Both();
  EXPECT_NE(other.err.find("replay diverged at operation"), std::string::npos) << other.err;
}

#ifdef TARNFELD_FLASH_TOOL
// Where the real flash would be written, the command whose row asks (update) asks, and
// without a terminal or --yes it stops before the library is loaded; a check, which writes
// nothing, reaches the library without a question (whatever it answers on the fake board).
TEST_F(DriverTools, OnlyTheCommandThatWritesTheRealFlashAsksFirst) {
  ASSERT_EQ(Flash("dump-image " + scratch_.At("image.bin")).exitCode, 0);
  ASSERT_EQ(Flash("make-capsule " + scratch_.At("image.bin") + " " + scratch_.At("c.cap")).exitCode,
            0);
  const std::string before = root_->Digest();
  ToolRun update = Flash(Linux() + "--allow-writes update " + scratch_.At("c.cap") + " </dev/null");
  EXPECT_EQ(update.exitCode, 2) << update.Both();
  EXPECT_NE(update.err.find("refusing to write the real board's flash without confirmation"),
            std::string::npos)
      << update.err;
  EXPECT_NE(update.err.find("tarnfeld-flash: update not confirmed; nothing was written\n"),
            std::string::npos)
      << update.err;
  EXPECT_EQ(root_->Digest(), before) << "nothing was written";
  ToolRun check = Flash(Linux() + "--allow-writes check " + scratch_.At("c.cap") + " </dev/null");
  EXPECT_EQ(check.err.find("confirmation"), std::string::npos) << check.Both();
  EXPECT_EQ(check.out.rfind("Flash library for ", 0), 0u) << "the library was called: " << check.Both();
}

TEST_F(DriverTools, AFlashCheckRecordedOnTheBoardReplays) {
  ToolRun dump = Flash("dump-image " + scratch_.At("image.bin"));
  ASSERT_EQ(dump.exitCode, 0) << dump.Both();
  ASSERT_EQ(Flash("make-capsule " + scratch_.At("image.bin") + " " + scratch_.At("c.cap")).exitCode,
            0);
  std::string recording = scratch_.At("check.jsonl");
  ToolRun recorded = Flash("--record " + recording + " check " + scratch_.At("c.cap"));
  ASSERT_EQ(recorded.exitCode, 0) << recorded.Both();
  ToolRun replayed = Flash("--driver replay:" + recording + " check " + scratch_.At("c.cap"));
  EXPECT_EQ(replayed.exitCode, 0) << replayed.Both();
  // The header names the board each run was on; the library's answers are the same.
  auto header = [](const std::string &out) { return out.substr(0, out.find('\n')); };
  auto answers = [](const std::string &out) { return out.substr(out.find('\n')); };
  EXPECT_NE(header(recorded.out).find(", on the simulated board"), std::string::npos);
  EXPECT_NE(header(replayed.out).find(", on a replay of " + (scratch_.Path() / "check.jsonl").string()),
            std::string::npos)
      << replayed.out;
  EXPECT_EQ(answers(replayed.out), answers(recorded.out));
}

// The firmware writes the flash while the update's SMIs run, and the flash window shows it:
// those bytes are the firmware's answer, put back at the same place on replay where no
// firmware runs, not writes of the library found different at the unmap.
TEST_F(DriverTools, AFlashUpdateRecordedOnTheBoardReplays) {
  std::vector<uint8_t> image = sim::DefaultFlashImage();
  std::memcpy(image.data() + 0xCC8000, "edited", 6);
  std::ofstream(scratch_.Path() / "image.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(image.data()),
             static_cast<std::streamsize>(image.size()));
  ASSERT_EQ(Flash("make-capsule " + scratch_.At("image.bin") + " " + scratch_.At("e.cap")).exitCode,
            0);
  const std::string recording = scratch_.At("update.jsonl");
  ToolRun recorded = Flash("--record " + recording + " update --all-blocks " + scratch_.At("e.cap"));
  ASSERT_EQ(recorded.exitCode, 0) << recorded.Both();
  ASSERT_NE(recorded.out.find("  0x00CC0000..0x00CCFFFF"), std::string::npos) << recorded.out;

  // The window's handle, and the edited bytes among what the firmware answered into it.
  std::ifstream in(scratch_.Path() / "update.jsonl");
  std::string line, window;
  bool answered = false;
  while (std::getline(in, line)) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    if (entry.value("op", "") == "map" && entry["phys"] == "0xFF000000") window = entry["handle"];
    if (entry.value("op", "") != "mem_answer" || entry["handle"] != window) continue;
    for (const auto &change : entry["changes"]) {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(drivers::record::DecodeBytes(change[1], &bytes));
      const std::string text(bytes.begin(), bytes.end());
      const size_t at = text.find("edited");
      answered |= at != std::string::npos && change[0].get<uint64_t>() + at == 0xCC8000;
    }
  }
  EXPECT_FALSE(window.empty());
  EXPECT_TRUE(answered) << "the edited bytes are not among the firmware's answers";

  ToolRun replayed = Flash("--driver replay:" + recording + " update --all-blocks " + scratch_.At("e.cap"));
  EXPECT_EQ(replayed.exitCode, 0) << replayed.Both();
  EXPECT_EQ(replayed.err.find("replay diverged"), std::string::npos) << replayed.err;
  // The same answers, the written blocks (they follow the step records) among them.
  auto answers = [](const std::string &out) { return out.substr(out.find('\n')); };
  EXPECT_EQ(answers(replayed.out), answers(recorded.out));
}
#endif

// Each option works with one backend only; with another it would do nothing, so it is refused
// before the library is loaded, naming the option and the driver it needs.
TEST_F(DriverTools, OptionsTheChosenDriverWouldIgnoreAreUsageErrors) {
  const std::string recording = scratch_.At("session.jsonl");
  ASSERT_EQ(Host("--record " + recording + " list --no-values").exitCode, 0);
  // A capsule-sized file: update reads it before it looks at the driver's options.
  std::ofstream(scratch_.Path() / "u.cap", std::ios::binary).close();
  std::filesystem::resize_file(scratch_.Path() / "u.cap", 0x1001000);
  struct Case {
    bool flash;
    std::string arguments, message;
  };
  std::vector<Case> cases = {
      {false, "--root /tmp get 10080003", "--root is for the linux driver"},
      {false, "--allow-writes get 10080003", "--allow-writes is for the linux driver"},
      {false, "--force-board list", "--force-board is for the linux driver"},
      {false, "--driver replay:" + recording + " --allow-writes list --no-values",
       "it does not go with --driver replay:"},
      {false, "--driver replay:" + recording + " --root / list --no-values", "--root is for"},
      {false, Linux() + "--board-state " + scratch_.At("s.json") + " list --no-values",
       "--board-state describes the simulated board; it does not go with --driver linux"},
#ifdef TARNFELD_FLASH_TOOL
      {true, "--force-board dump-image " + scratch_.At("i.bin"), "--force-board is for"},
      {true, "--allow-writes backup " + scratch_.At("b.bin"), "--allow-writes is for"},
      {true, "--yes update " + scratch_.At("u.cap"), "--yes is for the linux driver"},
      {true, Linux() + "--yes update " + scratch_.At("u.cap"), "a dry run writes nothing"},
      // backup asks nothing, so --yes would answer nothing, even with --allow-writes.
      {true, Linux() + "--allow-writes --yes backup " + scratch_.At("b.bin"),
       "--yes goes with update only; backup does not use it"},
      {true, Linux() + "--flash-image " + scratch_.At("f.bin") + " backup " + scratch_.At("b.bin"),
       "--flash-image describes the simulated board"},
      {true, Linux() + "--no-secure-flashing backup " + scratch_.At("b.bin"),
       "--no-secure-flashing describes the simulated board"},
      {true, Linux() + "dump-image " + scratch_.At("i.bin"),
       "dump-image writes the simulated board's image"},
      {true, "--record " + scratch_.At("r.jsonl") + " dump-image " + scratch_.At("i.bin"),
       "--record goes with check, update, info, verify, areas and backup only; dump-image does "
       "not use it"},
#endif
  };
  const std::string before = root_->Digest();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
#ifdef TARNFELD_FLASH_TOOL
    ToolRun run = c.flash ? Flash(c.arguments) : Host(c.arguments);
#else
    ToolRun run = Host(c.arguments);
#endif
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "") << "nothing reached the library";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(root_->Digest(), before);
  for (const char *file : {"s.json", "i.bin", "b.bin", "f.bin", "r.jsonl"})
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / file)) << file;
}

// Where a replayed run left the recording is what the user sees first, on one line, and the
// library's answers after it are not shown as if they were the recorded run's.
TEST_F(DriverTools, AReplayThatDivergesSaysSoFirstOnOneLine) {
  const std::string recording = scratch_.At("session.jsonl");
  ASSERT_EQ(Host("--record " + recording + " get 10080003").exitCode, 0);
  // A recorded debug line edited: the run's own text no longer matches it.
  std::ifstream in(scratch_.Path() / "session.jsonl");
  // Stream buffer iterators copy the file byte for byte. Formatted reading would drop the white
  // space and change more than the one edited line.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The strings have the same length and differ in the last character, so the rest of the
  // recording stays as it was.
  const std::string line = "register item 00060001", edited = "register item 0006000X";
  ASSERT_NE(text.find(line), std::string::npos);
  text.replace(text.find(line), line.size(), edited);
  // The temporary stream is closed at the end of this statement, so the edited recording is
  // complete on disk before the tool reads it.
  std::ofstream(scratch_.Path() / "edited.jsonl") << text;
  ToolRun replayed = Host("--driver replay:" + scratch_.At("edited.jsonl") + " get 10080003");
  EXPECT_EQ(replayed.exitCode, 1) << replayed.Both();
  // The carriage return and line feed of the debug text are printed as escapes. The one real
  // newline is at the end of the message, which is why the count below must be exactly 1.
  EXPECT_NE(replayed.err.find("expected debug text=register item 0006000X\\r\\n, got debug "
                              "text=register item 00060001\\r\\n\n"),
            std::string::npos)
      << replayed.err;
  EXPECT_EQ(std::count(replayed.err.begin(), replayed.err.end(), '\n'), 1) << replayed.err;

#ifdef TARNFELD_FLASH_TOOL
  // A check recorded with one capsule, replayed with a broken one: the library refuses it, but
  // only because the run has left the recording.
  ASSERT_EQ(Flash("dump-image " + scratch_.At("image.bin")).exitCode, 0);
  ASSERT_EQ(Flash("make-capsule " + scratch_.At("image.bin") + " " + scratch_.At("c.cap")).exitCode,
            0);
  // 0x1001000 bytes is 16 MiB plus 4 KiB, the size of a proper capsule, so the content and not the
  // length is what is wrong with this file.
  std::ofstream(scratch_.Path() / "junk.cap", std::ios::binary) << std::string(0x1001000, '\x11');
  const std::string flashRecording = scratch_.At("check.jsonl");
  // The recording is made anew for each call with the good capsule, then replayed with the junk
  // one.
  for (const char *call : {"check", "update"}) {
    SCOPED_TRACE(call);
    ASSERT_EQ(
        Flash("--record " + flashRecording + " " + call + " " + scratch_.At("c.cap")).exitCode, 0);
    ToolRun flash =
        Flash("--driver replay:" + flashRecording + " " + call + " " + scratch_.At("junk.cap"));
    EXPECT_EQ(flash.exitCode, 1) << flash.Both();
    // Searching backwards from position 0 matches only at the very start, so the divergence must
    // be the first thing printed. The next line rules out the library's own failure text anywhere
    // after it.
    EXPECT_EQ(flash.err.rfind("replay diverged at operation ", 0), 0) << flash.err;
    EXPECT_EQ(flash.err.find("failed"), std::string::npos) << flash.err;
  }
#endif
}

// Two sides that print alike ("mem_write changes=1 ranges handle=0x1000" both) are told apart
// by the first bytes that differ, and no item line comes from the run after it left the
// recording.
TEST_F(DriverTools, ADivergenceInSharedMemoryNamesTheBytesThatDiffer) {
  const std::filesystem::path recording = scratch_.Path() / "session.jsonl";
  for (const char *command : {"get 10080003", "list", "sensors"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Host("--record " + Quote(recording.string()) + " " + command).exitCode, 0);
    std::ifstream in(recording);
    std::string text, wasHex, nowHex;
    uint64_t offset = 0;
    for (std::string line; std::getline(in, line);) {
      nlohmann::json entry = nlohmann::json::parse(line);
      if (wasHex.empty() && entry.value("op", "") == "mem_write") {
        // The library's write into the mailbox, one byte of it changed.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(drivers::record::DecodeBytes(entry["changes"][0][1], &bytes));
        offset = entry["changes"][0][0];
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[0]);
        nowHex = hex;
        bytes[0] ^= 0xFF;
        std::snprintf(hex, sizeof hex, "%02X", bytes[0]);
        wasHex = hex;
        entry["changes"][0][1] = drivers::record::EncodeBytes(bytes.data(), bytes.size());
        line = entry.dump();
      }
      text += line + "\n";
    }
    ASSERT_FALSE(wasHex.empty()) << "the session writes into shared memory";
    std::ofstream(scratch_.Path() / "edited.jsonl") << text;
    ToolRun replayed = Host("--driver replay:" + scratch_.At("edited.jsonl") + " " + command);
    EXPECT_EQ(replayed.exitCode, 1) << replayed.Both();
    char range[64];
    std::snprintf(range, sizeof range, "changes differ at bytes 0x%" PRIX64 "..0x%" PRIX64,
                  offset, offset);
    EXPECT_NE(replayed.err.find(std::string(range) + " of the mapping: recorded " + wasHex +
                                ", the run's " + nowHex),
              std::string::npos)
        << replayed.err;
    // Item lines printed before the divergence are the recorded run's; none after it.
    EXPECT_EQ(replayed.out.find("items registered"), std::string::npos) << replayed.out;
    EXPECT_EQ(replayed.out.find("10080003"), std::string::npos) << replayed.out;
  }
}

// The message quotes the name as typed and lists the accepted forms, and the code is 2 because no
// driver was opened.
TEST_F(DriverTools, UnknownDriverIsAUsageError) {
  ToolRun run = Host("--driver qemu list");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("\"qemu\" is not sim, linux or replay:FILE"), std::string::npos)
      << run.err;
}

// Profiles on the other backends: under the Linux driver apply is a dry run (the plan, nothing
// written) unless --allow-writes; a recorded apply replays.
class DriverProfiles : public DriverTools {
 protected:
  // A profile of the one item the fake root answers without waiting: Fast Boot, to "Auto".
  std::string FastBootProfile() {
    ToolRun save = Host("save " + scratch_.At("p.json"));
    EXPECT_EQ(save.exitCode, 0) << save.Both();
    std::ifstream in(scratch_.Path() / "p.json");
    nlohmann::json profile = nlohmann::json::parse(in);
    nlohmann::json items = nlohmann::json::array();
    for (auto item : profile["items"])
      if (item["name"] == "Fast Boot") items.push_back((item["value"] = "Auto", item));
    profile["items"] = items;
    std::ofstream(scratch_.Path() / "fast-boot.json") << profile.dump(2);
    return scratch_.At("fast-boot.json");
  }
};

TEST_F(DriverProfiles, LinuxApplyIsADryRunUnlessWritesAreAllowed) {
  const std::string profile = FastBootProfile();
  const std::string before = root_->Digest();
  // The fake root's firmware answers no SMI, so its core counts read 0: the profile saved on
  // the simulated board is another board's to it.
  EXPECT_EQ(Host(Linux() + "apply " + profile).exitCode, 2);
  ToolRun apply = Host(Linux() + "--force-board apply " + profile);
  EXPECT_EQ(apply.exitCode, 0) << apply.Both();
  EXPECT_NE(apply.out.find("dry run (the linux driver writes only with --allow-writes)"),
            std::string::npos)
      << apply.out;
  EXPECT_NE(apply.out.find("Fast Boot: Disabled \u2192 Auto"), std::string::npos);
  EXPECT_NE(apply.err.find("writes were not performed"), std::string::npos) << apply.err;
  EXPECT_EQ(root_->Digest(), before);
  EXPECT_EQ(Host(Linux() + "--force-board diff " + profile).exitCode, 1);
}

TEST_F(DriverProfiles, ARecordedApplyReplays) {
  const std::string profile = FastBootProfile();
  const std::string recording = scratch_.At("apply.jsonl");
  ToolRun recorded = Host("--record " + recording + " --json apply " + profile);
  ASSERT_EQ(recorded.exitCode, 0) << recorded.Both();
  ToolRun replayed = Host("--driver replay:" + recording + " --json apply " + profile);
  EXPECT_EQ(replayed.exitCode, 0) << replayed.Both();
  EXPECT_EQ(replayed.out, recorded.out);
}

}  // namespace
