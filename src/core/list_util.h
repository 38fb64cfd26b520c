// SPDX-License-Identifier: MIT
// List helpers: emptiness of an optional list, shuffling and random picks.
#pragma once

#include <chrono>
#include <random>
#include <utility>
#include <vector>

namespace kelvora {

class ListUtil {
 public:
  template <class T>
  static bool IsNullOrEmpty(const std::vector<T>* list) {
    return list == nullptr || list->empty();
  }
  template <class T>
  static bool IsNullOrEmpty(const std::vector<T>& list) {
    return list.empty();
  }

  // In place; the shared generator when none is given.
  template <class T>
  static void Shuffle(std::vector<T>& list, std::mt19937* designatedRandom = nullptr) {
    std::mt19937& rng = designatedRandom ? *designatedRandom : Random();
    for (std::size_t n = list.size(); n > 1; --n) {
      std::uniform_int_distribution<std::size_t> pick(0, n - 1);
      const std::size_t i = pick(rng);
      std::swap(list[i], list[n - 1]);
    }
  }

  // Null for an empty sequence, which has no element to pick.
  template <class T>
  static const T* RandomElementAt(const std::vector<T>& sequence, std::mt19937* designatedRandom = nullptr) {
    if (sequence.empty()) return nullptr;
    std::mt19937& rng = designatedRandom ? *designatedRandom : Random();
    std::uniform_int_distribution<std::size_t> pick(0, sequence.size() - 1);
    return &sequence[pick(rng)];
  }

 private:
  // _random: seeded from the clock when the class is first used.
  static std::mt19937& Random() {
    static std::mt19937 _random(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    return _random;
  }
};

}  // namespace kelvora
