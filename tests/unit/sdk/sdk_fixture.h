// SPDX-License-Identifier: MIT
// A headless host with the SDK stand-ins installed, and a recorder of the
// events they raise, stamped with the frame they arrived in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "sdk/sdk_services.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora::testing {

struct Recorded {
  std::string what;
  std::uint64_t frame;
  double time;
};

class EventLog {
 public:
  explicit EventLog(engine::Runtime& rt) : rt_(rt) {}
  void Add(std::string what) { events.push_back({std::move(what), rt_.time().frameCount, rt_.time().unscaledTime}); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.what);
    return out;
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const auto& e : events) n += e.what == what;
    return n;
  }
  void Clear() { events.clear(); }
  std::vector<Recorded> events;

 private:
  engine::Runtime& rt_;
};

class SdkFixture : public ::testing::Test {
 protected:
  void Install(const std::string& ads, sdk::SdkOptions options = {}) {
    auto settings = sdk::AdSimulatorSettings::Parse(ads);
    ASSERT_TRUE(Succeeded(settings));
    options.ads = *settings;
    // One runtime at a time: the old one goes before the next is made.
    log_.reset();
    host_.reset();
    host_ = std::make_unique<TestHost>(hostOptions_);
    sdk_ = &sdk::SdkServices::Install(host_->runtime(), std::move(options));
    log_ = std::make_unique<EventLog>(host_->runtime());
  }
  TestHost& host() { return *host_; }
  engine::Runtime& rt() { return host_->runtime(); }
  sdk::SdkServices& sdk() { return *sdk_; }
  EventLog& log() { return *log_; }
  std::uint64_t frame() { return rt().time().frameCount; }

  engine::HostOptions hostOptions_;
  std::unique_ptr<TestHost> host_;
  sdk::SdkServices* sdk_ = nullptr;
  std::unique_ptr<EventLog> log_;
};

}  // namespace kelvora::testing
