// SPDX-License-Identifier: MIT
// The backend event-log queue: one controller per kind of player event (coins, revivals). An
// entry goes out at once while signed in; otherwise, or when the send fails, it waits in the list
// store and goes out with the rest after the next successful sign-in.
#pragma once

#include <functional>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "online/gs_data.h"

namespace kelvora {

class GSLogController {
 public:
  virtual ~GSLogController() = default;

  std::string requestKey = "log_player_data_common";
  bool isMasterServer = true;
  std::string logTableName = "log_player_data_common";
  std::string logKey;

  // The next entry index, kept in the preference named after the kind ("<Kind>_id").
  int LogID() const;
  void LogID(int value);

  void LogToServer(const std::vector<GSData>& entries);

  std::vector<GSData> GetLogLocal() const;
  void SaveLogsLocal(const std::vector<GSData>& entries) const;
  void AddLogLocal(const GSData& entry) const;
  void AddLogsLocal(const std::vector<GSData>& entries) const;
  void RemoveLogLocal(const GSData& entry) const;
  void RemoveLogsLocal(const std::vector<GSData>& entries) const;

  // The kind's class name.
  const std::string& kind() const { return kind_; }

 protected:
  explicit GSLogController(std::string kind);
  // Takes the next index (stored at once), then sends or keeps the entry made from it.
  void Log(const std::function<void(GSData&)>& fill);

 private:
  std::string kind_;
};

class GSLogPlayerCoin final : public GSLogController {
 public:
  static constexpr int LOG_USE_COIN = 1;
  static constexpr int LOG_GET_COIN = 2;
  GSLogPlayerCoin();
  void LogPlayerUseCoin(int coinBefore, int coinAfter, const std::string& action);
  void LogPlayerGetCoin(int coinBefore, int coinAfter, const std::string& action);

 private:
  void LogCoin(int type, int coinBefore, int coinAfter, const std::string& action);
};

class GSLogPlayerRevival final : public GSLogController {
 public:
  GSLogPlayerRevival();
  void LogPlayerRevival(const std::string& songID, int time);
};

class GSLogSystem : public Singleton<GSLogSystem> {
 public:
  std::vector<std::unique_ptr<GSLogController>> listGSLogController;

  GSLogController& AddLogController(std::unique_ptr<GSLogController> controller);
  // The first registered controller of exactly that kind; null when none.
  template <class T>
  T* GetLogController() const {
    for (const auto& c : listGSLogController) {
      if (auto* t = dynamic_cast<T*>(c.get()); t && typeid(*c) == typeid(T)) return t;
    }
    return nullptr;
  }
  void CheckAndLogAll();
};

}  // namespace kelvora
