// SPDX-License-Identifier: MIT
// A headless game host on a fresh temporary data folder, for tests.
#pragma once

#include <memory>
#include <string>

#include "engine/host/host.h"

namespace kelvora::testing {

// Makes a unique empty folder under the system's temporary folder.
std::string MakeTempDir(const std::string& prefix = "kelvora-test");

class TestHost {
 public:
  explicit TestHost(engine::HostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  engine::Host& host() { return *host_; }
  engine::Runtime& runtime() { return host_->runtime(); }
  const std::string& dataDir() const { return dataDir_; }

  void Frames(int n) { runtime().StepFrames(n); }
  void Seconds(double s) { runtime().StepSeconds(s); }
  // Scripted input at the current time (it is seen in the next frame).
  void Tap(float x, float y);
  void Key(const std::string& name);

 private:
  std::string dataDir_;
  bool ownsDir_ = false;
  std::unique_ptr<engine::Host> host_;
};

}  // namespace kelvora::testing
