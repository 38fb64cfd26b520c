// SPDX-License-Identifier: MIT
#include "engine/core/object.h"

#include <atomic>

namespace engine {
namespace {
std::atomic<std::uint64_t> next_object_id{1};
}

Object::Object() : id_(next_object_id++), liveness_(std::make_shared<detail::Liveness>()) {}

Object::~Object() { liveness_->alive = false; }

}  // namespace engine
