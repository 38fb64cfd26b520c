// SPDX-License-Identifier: MIT
// kelvora: the game. Parses the flags, builds the host and runs frames.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/host/host.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "kelvora/embedded_backend.h"
#include "game/tmv_run_tools.h"
#include "scenes/ads_resources.h"
#include "scenes/boot.h"
#include "scenes/hoop_shoot.h"
#include "scenes/level_generator.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_gallery.h"
#include "scenes/ui_resources.h"
#include "online/gs_config.h"
#include "sdk/sdk_services.h"

namespace {

std::string DefaultContentDir(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  const fs::path installed = (ec ? fs::path(argv0) : exe).parent_path() / "../share/kelvora/content";
  if (fs::is_directory(installed, ec)) return fs::weakly_canonical(installed, ec).string();
  return KELVORA_SOURCE_CONTENT_DIR;
}

// The window's icon: a basketball with its seams on the night-blue of the game.
engine::Image WindowIcon() {
  constexpr int kSide = 64;
  engine::Image icon;
  icon.width = icon.height = kSide;
  icon.pixels.assign(kSide * kSide * 4, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float dx = (x + 0.5f - kSide / 2.0f) / (kSide / 2.0f), dy = (y + 0.5f - kSide / 2.0f) / (kSide / 2.0f);
      const float r = std::sqrt(dx * dx + dy * dy);
      std::uint8_t* p = &icon.pixels[(y * kSide + x) * 4];
      if (r > 0.97f) continue;
      const bool seam = std::fabs(dx) < 0.05f || std::fabs(dy) < 0.05f || std::fabs(std::hypot(dx + 0.95f, dy) - 0.62f) < 0.05f ||
                        std::fabs(std::hypot(dx - 0.95f, dy) - 0.62f) < 0.05f;
      const float light = 1.0f - 0.35f * std::clamp((dx + dy + 1.0f) / 2.0f, 0.0f, 1.0f);
      p[0] = seam ? 60 : static_cast<std::uint8_t>(255 * light);
      p[1] = seam ? 28 : static_cast<std::uint8_t>(138 * light);
      p[2] = seam ? 12 : static_cast<std::uint8_t>(61 * light);
      p[3] = 255;
    }
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Kelvora: slide the ring under the ball on every beat."};
  engine::HostOptions options;
  options.headless = false;
  std::string inputFile, logFile, scene;
  bool verbose = false;
  double quitAfter = -1;
  double screenshotAt = -1;
  cli.add_option("--data-dir", options.dataDir, "Folder for the player's data (default: XDG data folder)");
  cli.add_option("--content", options.contentDir, "Folder of the built-in content")->check(CLI::ExistingDirectory);
  cli.add_flag("--headless", options.headless, "No window and no audio device; virtual time");
  cli.add_option("--fps", options.fps, "Frames per second of virtual time in headless runs (default 60)")
      ->check(CLI::Range(1.0, 1000.0));
  cli.add_option("--quit-after", quitAfter, "Quit after this many seconds")->check(CLI::Range(0.0, 1e7));
  cli.add_option("--scene", scene, "Start in this scene instead of the boot scene");
  cli.add_option("--input", inputFile, "Scripted input: JSON lines of taps, drags and keys at given times")
      ->check(CLI::ExistingFile);
  cli.add_option("--language", options.language, "Device language, e.g. Vietnamese, English or vi_VN");
  cli.add_option("--device-id", options.deviceId, "Device identifier to sign in with");
  cli.add_option("--log", logFile, "Also write the log to this file");
  cli.add_flag("--verbose", verbose, "Print information lines, not only warnings and errors");
  auto* screenshotOpt =
      cli.add_option("--screenshot", options.screenshotPath, "Write a PNG of one frame to this file");
  cli.add_option("--screenshot-at", screenshotAt,
                 "Game time in seconds of the screenshot (default: the last frame; headless without "
                 "--quit-after: 0, then quit)")
      ->check(CLI::Range(0.0, 1e7))
      ->needs(screenshotOpt);

  std::string sizeFlag;
  cli.add_option("--size", sizeFlag,
                 "Window size, or the size of headless frames and screenshots, as WIDTHxHEIGHT (default 720x1280)");

  cli.add_option("--renderer", options.window.renderer,
                 "How the window is drawn: software (default; only what changed is drawn) or opengl")
      ->check(CLI::IsMember({"software", "opengl"}));

  std::string songFlag, reportFile;
  bool autoplay = false;
  cli.add_option("--song", songFlag, "Boot as usual, then play the song of this id as choosing it on the home screen does");
  cli.add_flag("--autoplay", autoplay, "A bot plays the song, dragging the ring under every ball");
  cli.add_option("--report", reportFile,
                 "Write a JSON report of the run (score, stars, every ball's landing) when it ends on its result screen or at quit");

  std::string adsFlag, notificationFlag;
  double notificationAt = -1;
  cli.add_option("--ads", adsFlag,
                 "Simulated ads: always, never, realistic (default), close-early, fail, or keys such as "
                 "fill=1,delay=0.5,watch=1 (or a JSON object)");
  cli.add_option("--notification", notificationFlag,
                 "Start as if opened from a push notification with this JSON data, e.g. "
                 "'{\"action_type\":\"redirect_to_tab_chart\"}'");
  cli.add_option("--notification-at", notificationAt,
                 "Deliver the notification at this game time in seconds instead of at start")
      ->check(CLI::Range(0.0, 1e7));

  std::string backendFlag, credentialsFlag;
  cli.add_option("--backend", backendFlag,
                 "Backend service: embedded (a local copy with its data in the data folder), off, or the http(s) "
                 "address of a kelvora-server (default: the server of a credentials file when one is found, else "
                 "embedded)");
  cli.add_option("--backend-credentials", credentialsFlag,
                 "The credentials file of a kelvora-server (made by 'kelvora-server keys create --out FILE'); "
                 "default: <data folder>/backend.json, else $XDG_CONFIG_HOME/kelvora/backend.json");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "kelvora: %s\nRun 'kelvora --help' for the flags.\n", e.what());
    return 2;
  }

  engine::Debug::AddSink(std::make_shared<engine::StderrSink>(verbose));
  if (!logFile.empty()) {
    auto sink = engine::FileSink::Open(logFile);
    if (!sink) {
      std::fprintf(stderr, "kelvora: cannot open the log file %s\n", logFile.c_str());
      return 2;
    }
    engine::Debug::AddSink(sink);
  }
  if (options.contentDir.empty()) options.contentDir = DefaultContentDir(argv[0]);
  if (!backendFlag.empty() && backendFlag != "embedded" && backendFlag != "off" &&
      backendFlag.rfind("http://", 0) != 0 && backendFlag.rfind("https://", 0) != 0) {
    std::fprintf(stderr, "kelvora: --backend takes embedded, off or an http(s) address, not '%s'\n",
                 backendFlag.c_str());
    return 2;
  }

  if (!sizeFlag.empty()) {
    int w = 0, h = 0;
    char extra = 0;
    if (std::sscanf(sizeFlag.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 64 || h < 64 || w > 8192 || h > 8192) {
      std::fprintf(stderr, "kelvora: --size takes WIDTHxHEIGHT between 64 and 8192, such as 1280x720, not '%s'\n",
                   sizeFlag.c_str());
      return 2;
    }
    options.window.width = w;
    options.window.height = h;
    options.restoreWindow = false;
  }
  if (!options.headless) options.window.icon = WindowIcon();
  if (quitAfter >= 0) options.quitAfter = quitAfter;
  if (screenshotAt >= 0) options.screenshotAt = screenshotAt;
  if (!options.screenshotPath.empty()) {
    // Fail before running rather than after the whole run.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(options.screenshotPath);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec) || fs::is_directory(target, ec)) {
      std::fprintf(stderr, "kelvora: cannot write the screenshot %s: %s\n", options.screenshotPath.c_str(),
                   fs::is_directory(target, ec) ? "it is a folder" : "its folder does not exist");
      return 2;
    }
  }
  if (!inputFile.empty()) {
    auto text = engine::ReadFile(inputFile);
    if (!text) {
      std::fprintf(stderr, "kelvora: cannot read the input script %s\n", inputFile.c_str());
      return 2;
    }
    options.inputScript = *text;
    if (options.inputScript.empty()) options.inputScript = "\n";
  }

  auto sdkOptions = kelvora::sdk::SdkOptionsFromFlags(
      adsFlag, notificationFlag, notificationAt >= 0 ? std::optional<double>(notificationAt) : std::nullopt);
  if (!sdkOptions) {
    std::fprintf(stderr, "kelvora: %s\n", sdkOptions.error().message.c_str());
    return 2;
  }
  auto created = engine::Host::Create(options);
  if (!created) {
    std::fprintf(stderr, "kelvora: %s\n", created.error().message.c_str());
    return 2;
  }
  std::unique_ptr<engine::Host> host = std::move(*created);
  if (options.headless) host->renderer().SetHeadlessSize(options.window.width, options.window.height);
  kelvora::sdk::SdkServices::Install(host->runtime(), std::move(*sdkOptions));
  // Declared after the host, so it stops before the host's client goes away.
  std::unique_ptr<kelvora::app::EmbeddedBackend> embeddedBackend;
  // A deployed server is named by a credentials file (flag, else a found one) or by --backend URL.
  std::optional<kelvora::app::DeployedBackend> deployed;
  if (backendFlag.empty() || (backendFlag != "embedded" && backendFlag != "off")) {
    const std::string path = !credentialsFlag.empty()
                                 ? credentialsFlag
                                 : kelvora::app::FindBackendCredentials(host->application().info.persistentDataPath);
    if (!path.empty()) {
      auto read = kelvora::app::ReadBackendCredentials(path);
      if (!read) {
        std::fprintf(stderr, "kelvora: %s\n", read.error().message.c_str());
        return 2;
      }
      deployed = std::move(*read);
      if (!backendFlag.empty()) deployed->url = backendFlag;
      engine::Debug::Log("Backend " + deployed->url + " (credentials from " + path + ")");
    } else if (backendFlag.empty()) {
      backendFlag = "embedded";
    } else if (!host->resources().LoadText(kelvora::GSConfig::kAssetName)) {
      std::fprintf(stderr,
                   "kelvora: --backend %s needs that server's credentials: --backend-credentials FILE (made by "
                   "'kelvora-server keys create --out FILE'), or the file at <data folder>/backend.json or "
                   "$XDG_CONFIG_HOME/kelvora/backend.json\n",
                   backendFlag.c_str());
      return 2;
    }
  } else if (!credentialsFlag.empty()) {
    std::fprintf(stderr, "kelvora: --backend-credentials names a deployed server; it cannot be used with --backend %s\n",
                 backendFlag.c_str());
    return 2;
  }
  if (deployed) {
    kelvora::app::ConfigureGameBackend(host->runtime(), deployed->url, deployed->credentials);
  } else if (backendFlag == "embedded") {
    auto started = kelvora::app::EmbeddedBackend::Start(
        {.dataDir = host->application().info.persistentDataPath, .contentDir = options.contentDir});
    if (!started) {
      std::fprintf(stderr, "kelvora: %s\n", started.error().message.c_str());
      return 2;
    }
    embeddedBackend = std::move(*started);
    embeddedBackend->ConfigureGame(host->runtime());
  } else {
    kelvora::app::ConfigureGameBackendUrl(host->runtime(), backendFlag == "off" ? std::string() : backendFlag);
  }

  auto& scenes = host->runtime().scenes();
  kelvora::RegisterUiResources(host->resources());
  kelvora::RegisterAdsResources(host->resources());
  kelvora::RegisterLoadingOverlays(host->resources());
  kelvora::RegisterBootScene(scenes);
  kelvora::RegisterUiGalleryScene(scenes);
  kelvora::RegisterHoopShootScene(scenes);
  kelvora::RegisterTamvoloGameScene(scenes);
  kelvora::RegisterLevelGeneratorScene(scenes);
  if (!songFlag.empty()) {
    // The level generator plays the handed-over song too; any other scene cannot take one.
    const bool toolScene = scene == kelvora::kLevelGeneratorSceneName;
    if (!scene.empty() && !toolScene) {
      std::fprintf(stderr, "kelvora: --song starts the game scene; it cannot be used with --scene\n");
      return 2;
    }
    // The game scene gets the song the way the home screen gives it, after the boot has signed
    // in and started the event logs; the tool scene takes it at once.
    const engine::Status handedOver =
        toolScene ? kelvora::HandOverSong(songFlag) : kelvora::PlaySongAfterBoot(scenes, songFlag);
    if (!handedOver) {
      std::fprintf(stderr, "kelvora: %s\n", handedOver.error().message.c_str());
      return 2;
    }
    // Headless, nobody could touch the screen: without a bot or a script one tap starts the run.
    if (!toolScene) kelvora::InstallGameRunTools(scenes, {.autoplay = autoplay,
                                          .tapToStart = options.headless && inputFile.empty(),
                                          .reportPath = reportFile,
                                          .quitWhenStopped = options.headless && !reportFile.empty()});
  } else if (autoplay || !reportFile.empty()) {
    std::fprintf(stderr, "kelvora: --autoplay and --report need --song\n");
    return 2;
  }
  kelvora::RegisterSceneHome(scenes);
  if (scene.empty()) scene = kelvora::kBootSceneName;
  if (!scene.empty()) {
    if (!scenes.IsRegistered(scene)) {
      std::fprintf(stderr, "kelvora: there is no scene named '%s'\n", scene.c_str());
      return 2;
    }
    scenes.LoadScene(scene);
  }
  engine::Debug::Log("Kelvora " + std::string(KELVORA_VERSION) + " starting (" +
                     (options.headless ? "headless" : "real time, " + host->renderer().windowRendererName() +
                                                          " renderer") +
                     ")");
  const int status = host->Run();
  if (const auto& why = host->renderer().screenshotError()) {
    std::fprintf(stderr, "kelvora: cannot write the screenshot %s: %s\n", options.screenshotPath.c_str(),
                 why->c_str());
  }
  engine::Debug::Log("Kelvora stopped after " + std::to_string(host->runtime().time().frameCount) + " frames");
  return status;
}
