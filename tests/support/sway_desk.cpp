// The desk of sway_desk.h, through sway's IPC.
#include "tests/support/sway_desk.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "tests/support/harness_error.h"
#include "tests/support/sway_ipc.h"

namespace e2e {

namespace {

// "WxH" or "WxH@RHz", the mode sway is to give an output: its logical size times its scale.
std::string mode(const nlohmann::json& rect, double scale, const nlohmann::json& now) {
  // Rounded because a mode is in whole pixels while the product may not be: 1280 x 720 at scale
  // 1.5 gives 1920 x 1080, and a width of 1001 at 1.5 gives 1502.
  const long width = std::lround(rect.at("width").get<double>() * scale);
  const long height = std::lround(rect.at("height").get<double>() * scale);
  const int milliHertz = now.at("current_mode").value("refresh", 0);
  std::string text = std::to_string(width) + "x" + std::to_string(height);
  // The refresh rate goes along so that a new size keeps it: 60000 mHz is written as
  // "@60.000000Hz". An output that reports none, or 0, gets a mode without a rate.
  if (milliHertz > 0) text += "@" + std::to_string(milliHertz / 1000.0) + "Hz";
  return text;
}

// std::to_string writes six decimals, and the zeros at the end go: "1.500000" becomes "1.5". The
// point stops the erasing, so 10 becomes "10." and then "10", not "1".
std::string decimal(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

class IpcDesk final : public SwayDesk {
 public:
  void setScale(const std::string& output, double scale, Keep keep) override {
    // Read before the command, since the check below compares the output's old state with its new
    // one.
    const nlohmann::json now = find(output);
    const nlohmann::json rect = now.at("rect");
    const bool sameRoom = keep == Keep::logicalSize;
    ipc_.run("output " + output + (sameRoom ? " mode " + mode(rect, scale, now) : std::string()) + " scale " +
             decimal(scale));
    // Asked again, because what counts is the state sway ended up with. The scale is compared
    // exactly, so one that six decimals cannot carry (1.0 / 3, sent as 0.333333) throws.
    const nlohmann::json set = find(output);
    if (set.at("scale").get<double>() != scale || (sameRoom && set.at("rect") != rect) ||
        (!sameRoom && set.at("current_mode") != now.at("current_mode"))) {
      throw HarnessError("sway did not set " + output + " to scale " + decimal(scale) + " at the same " +
                         (sameRoom ? "logical size" : "mode") + ": " + set.dump());
    }
  }

  double scale(const std::string& output) override { return find(output).at("scale").get<double>(); }

  double refreshRate(const std::string& output) override {
    const nlohmann::json now = find(output);
    const int milliHertz = now.at("current_mode").value("refresh", 0);
    if (milliHertz <= 0) throw HarnessError("sway does not say the refresh rate of " + output + ": " + now.dump());
    return milliHertz / 1000.0;
  }

  std::string addOutput(double scale, int gap) override {
    // The reply to create_output is not used for a name, so the new output is recognised as the
    // one whose name was not there before.
    std::set<std::string> before;
    int right = 0;
    for (const nlohmann::json& output : ipc_.outputs()) {
      before.insert(output.at("name").get<std::string>());
      const nlohmann::json& rect = output.at("rect");
      // The rightmost edge of all outputs, in logical pixels: with one 1280 wide at x 0 and
      // another at x 1380, it is 2660, and a gap of 100 puts the new one at 2760.
      right = std::max(right, rect.at("x").get<int>() + rect.at("width").get<int>());
    }
    ipc_.run("create_output");
    std::string added;
    for (const nlohmann::json& output : ipc_.outputs()) {
      if (!before.count(output.at("name").get<std::string>())) added = output.at("name").get<std::string>();
    }
    if (added.empty()) throw HarnessError("sway's create_output made no output");
    // As with-sway.sh sets up the first: the same size and background.
    const nlohmann::json first = find(firstOutput);
    ipc_.run("output " + added + " mode " + mode(first.at("rect"), scale, first) + " scale " + decimal(scale) +
             " position " + std::to_string(right + gap) + " 0 bg #000000 solid_color");
    return added;
  }

  void removeOutput(const std::string& output) override { ipc_.run("output " + output + " unplug"); }

  std::string shownWorkspace(const std::string& output) override {
    return find(output).at("current_workspace").get<std::string>();
  }

  void showWorkspace(const std::string& output, const std::string& workspace) override {
    // The output is focused first because sway makes a new workspace on the focused output. A
    // workspace that already lives on another output is shown there instead, which the check below
    // turns into an error.
    ipc_.run("focus output " + output + ", workspace " + workspace);
    if (shownWorkspace(output) != workspace) {
      throw HarnessError("sway shows workspace " + shownWorkspace(output) + " on " + output + ", not " + workspace);
    }
  }

 private:
  // Asks sway anew on each call, so a caller sees the state after its last command; an unknown
  // name throws instead of giving an empty object.
  nlohmann::json find(const std::string& name) {
    for (const nlohmann::json& output : ipc_.outputs()) {
      if (output.value("name", "") == name) return output;
    }
    throw HarnessError("sway has no output " + name);
  }

  // Connects as the desk is made, so openSwayDesk throws if sway cannot be reached.
  SwayIpc ipc_;
};

}  // namespace

std::unique_ptr<SwayDesk> openSwayDesk() { return std::make_unique<IpcDesk>(); }

}  // namespace e2e
