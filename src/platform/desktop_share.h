// SPDX-License-Identifier: MIT
// The desktop's share sheet: the shared capture kept as a PNG in the data folder's "shared"
// folder, which is then shown in the desktop's file manager, or named in the log where there is none.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvora {

// What the share sheet may use on this machine.
struct DesktopEnvironment {
  bool headless = true;
  std::string display;         // $DISPLAY
  std::string waylandDisplay;  // $WAYLAND_DISPLAY
  std::string path;            // $PATH
  // The running game's: its headless flag and the process environment.
  static DesktopEnvironment Current();
};

struct DesktopShareResult {
  std::string savedPath;  // the kept PNG (absolute); empty when the capture could not be kept
  bool opened = false;    // the folder was handed to the opener
};

class DesktopShare {
 public:
  static constexpr const char* kFolder = "shared";
  static constexpr const char* kOpener = "xdg-open";

  // Starts argv[0] (a path) with the arguments in argv, no shell; false when it cannot start.
  using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
  // The launcher Share uses; by default Spawn. Tests replace it.
  static Launcher& launcher();
  static bool Spawn(const std::vector<std::string>& argv);

  // The command that shows `folder` in the file manager: the opener found on the PATH and the
  // folder's absolute path (so it can never read as an option). Empty in headless runs,
  // without a display, or without an opener.
  static std::vector<std::string> OpenerCommand(const std::string& folder, const DesktopEnvironment& env);

  // Keeps the PNG at `imagePath` as a new file in <dataFolder>/shared, re-encoded from its pixels
  // and written atomically, then opens that folder or logs where the file is. The text is logged
  // either way (a desktop has nowhere to post it).
  static DesktopShareResult Share(const std::string& text, const std::string& imagePath,
                                  const std::string& dataFolder, const DesktopEnvironment& env);
};

}  // namespace kelvora
