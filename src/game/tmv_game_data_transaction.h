// SPDX-License-Identifier: MIT
// TMVGameDataTransaction: the record the home screen hands to the game scene under
// "TamvoloGame": the id of the song to play.
#pragma once

#include <string>
#include <utility>

#include "player/transaction_data_model.h"

namespace kelvora {

class TMVGameDataTransaction final : public ITransactionDataModel {
 public:
  // A song whose level and audio ship with the game.
  static constexpr const char* kDefaultSongID = "luna-vale_midnight-harbor";
  static constexpr const char* kKey = "TamvoloGame";

  std::string songID = kDefaultSongID;

  TMVGameDataTransaction() = default;
  explicit TMVGameDataTransaction(std::string id) : songID(std::move(id)) {}
};

}  // namespace kelvora
