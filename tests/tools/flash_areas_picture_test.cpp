// tarnfeld-flash's picture of the flash plan as a browser draws it: every text inside the
// picture and none over another, a name beside every bar, no bar too thin to see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/tool_run.h"
#include "tests/tools/chromium_page.h"

namespace {

// What the page's own layout says: the canvas, each text's box, each area bar with its name.
constexpr const char *kLayout = R"((() => {
  const svg = document.documentElement;
  const texts = [...document.querySelectorAll('text')].map(t => {
    const b = t.getBBox();
    return {text: t.textContent, x: b.x, y: b.y, w: b.width, h: b.height};
  });
  const bars = [...document.querySelectorAll('rect[data-name]')]
      .map(r => ({w: r.width.baseVal.value, name: r.getAttribute('data-name')}));
  return JSON.stringify({width: svg.width.baseVal.value, height: svg.height.baseVal.value, texts,
                         bars});
})())";

bool Overlap(const nlohmann::json &a, const nlohmann::json &b) {
  auto v = [](const nlohmann::json &box, const char *key) { return box[key].get<double>(); };
  return v(a, "x") < v(b, "x") + v(b, "w") && v(b, "x") < v(a, "x") + v(a, "w") &&
         v(a, "y") < v(b, "y") + v(b, "h") && v(b, "y") < v(a, "y") + v(a, "h");
}

TEST(FlashAreasPicture, EveryBarIsNamedAndNoTextLeavesThePictureOrCoversAnother) {
  ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0)
      << "chromium is not on PATH: run scripts/install-deps.sh";
  support::ScratchDirectory scratch;
  auto tool = [&](const std::string &arguments) {
    support::ToolRun run = support::RunTool(TARNFELD_FLASH_TOOL, arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.Both();
  };
  tool("dump-image " + scratch.At("board.bin"));
  tool("make-capsule " + scratch.At("board.bin") + " " + scratch.At("board.cap"));
  // The plan alone, one file against the installed flash, a partial update's flags.
  tool("areas --svg " + scratch.At("plan.svg"));
  tool("areas " + scratch.At("board.cap") + " --svg " + scratch.At("compared.svg"));
  tool("--flags 0x1100 areas --svg " + scratch.At("partial.svg"));
  for (const char *name : {"plan.svg", "compared.svg", "partial.svg"}) {
    SCOPED_TRACE(name);
    support::ChromiumPage page("file://" + (scratch.Path() / name).string(),
                               scratch.Path() / (std::string("profile-") + name));
    ASSERT_TRUE(page.Open());
    // The file loads while the browser answers: asked again (in real time) until it has. The
    // limit, far beyond what a loaded machine takes, only guards against a wait forever.
    nlohmann::json answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end) {
      if (page.Evaluate("document.readyState") == "complete") answer = page.Evaluate(kLayout);
      if (answer.is_string()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(answer.is_string()) << answer;
    const nlohmann::json layout = nlohmann::json::parse(answer.get<std::string>());
    const double width = layout["width"], height = layout["height"];
    const nlohmann::json &texts = layout["texts"];
    for (const nlohmann::json &t : texts) {
      EXPECT_GE(t["x"].get<double>(), 0) << t;
      EXPECT_GE(t["y"].get<double>(), 0) << t;
      EXPECT_LE(t["x"].get<double>() + t["w"].get<double>(), width) << t;
      EXPECT_LE(t["y"].get<double>() + t["h"].get<double>(), height) << t;
    }
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(Overlap(texts[i], texts[j])) << texts[i] << " and " << texts[j];
    // A bar of the plan is named by the text beside it, and is wide enough to be seen.
    ASSERT_GE(layout["bars"].size(), 12u);
    for (const nlohmann::json &bar : layout["bars"]) {
      const std::string name = bar["name"];
      EXPECT_GE(bar["w"].get<double>(), 8) << name;
      bool named = false;
      for (const nlohmann::json &t : texts)
        named |= t["text"].get<std::string>().rfind(name + ", ", 0) == 0;
      EXPECT_TRUE(named) << name;
    }
  }
  // The picture a person sees, kept beside the build for whoever looks at the run.
  const std::filesystem::path shot = FLASH_AREAS_SCREENSHOT;
  std::filesystem::remove(shot);
  std::string command = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update "
                        "--disable-sync --hide-scrollbars --window-size=1044,420 --user-data-dir=" +
                        support::Quote((scratch.Path() / "profile-shot").string()) + " ";
  if (::geteuid() == 0) command += "--no-sandbox ";
  command += "--screenshot=" + support::Quote(shot.string()) + " " +
             support::Quote("file://" + (scratch.Path() / "compared.svg").string()) +
             " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream png(shot, std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
