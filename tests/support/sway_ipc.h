// A client of sway's IPC socket (SWAYSOCK): commands as swaymsg runs them, and the replies as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace e2e {

class SwayIpc {
 public:
  // Connects to $SWAYSOCK; throws HarnessError when it is unset or does not answer.
  SwayIpc();
  ~SwayIpc();
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // Runs `command` (as `swaymsg command` would) and throws, with sway's own words, when any of its
  // parts fails.
  void run(const std::string& command);
  nlohmann::json tree();     // GET_TREE
  nlohmann::json outputs();  // GET_OUTPUTS
  nlohmann::json inputs();   // GET_INPUTS

 private:
  nlohmann::json request(unsigned type, const std::string& payload);

  int socket_ = -1;
};

}  // namespace e2e
