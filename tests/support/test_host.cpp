// SPDX-License-Identifier: MIT
#include "support/test_host.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kelvora::testing {

std::string MakeTempDir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

TestHost::TestHost(engine::HostOptions options) {
  options.headless = true;
  if (options.dataDir.empty()) {
    options.dataDir = MakeTempDir();
    ownsDir_ = true;
  }
  if (options.contentDir.empty()) options.contentDir = KELVORA_TEST_CONTENT_DIR;
  if (options.language.empty()) options.language = "English";
  if (options.deviceId.empty()) options.deviceId = "test-device";
  dataDir_ = options.dataDir;
  auto host = engine::Host::Create(options);
  if (!host) throw std::runtime_error("test host: " + host.error().message);
  host_ = std::move(*host);
}

TestHost::~TestHost() {
  host_.reset();
  if (ownsDir_) {
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }
}

void TestHost::Tap(float x, float y) {
  engine::ScriptedAction a;
  a.at = runtime().time().unscaledTime;
  a.type = engine::ScriptedAction::Type::Tap;
  a.from = a.to = {x, y};
  host_->scriptedInput().Add(a);
}

void TestHost::Key(const std::string& name) {
  engine::ScriptedAction a;
  a.at = runtime().time().unscaledTime;
  a.type = engine::ScriptedAction::Type::Key;
  a.key = engine::KeyCodeFromName(name);
  host_->scriptedInput().Add(a);
}

}  // namespace kelvora::testing
