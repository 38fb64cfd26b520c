// SPDX-License-Identifier: MIT
// The event-log queue: controllers, their stored lists and the flush after sign-in.
#include "online/gs_log.h"

#include <algorithm>
#include <set>

#include "core/data_io_manager.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "online/gsm.h"

namespace kelvora {

namespace {

std::optional<std::int64_t> IndexOf(const GSData& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("index");
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The stored list of `logKey`; unreadable strings are dropped, an unreadable file is empty.
std::vector<GSData> LoadList(const std::string& logKey) {
  std::vector<GSData> out;
  auto stored = DataIOManager::GetInstance().Load<std::vector<std::string>>(logKey);
  if (!stored) return out;
  for (const auto& text : *stored) {
    GSData entry = GSData::parse(text, nullptr, false);
    if (entry.is_object()) out.push_back(std::move(entry));
  }
  return out;
}

void SaveList(const std::string& logKey, const std::vector<GSData>& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& e : entries) texts.push_back(e.dump());
  if (auto saved = DataIOManager::GetInstance().Save(texts, logKey); !saved) {
    engine::Debug::LogError("GSLog: cannot store " + logKey + ": " + saved.error().message);
  }
}

// Appends every entry whose index is not stored yet: nothing lost, nothing stored twice.
void MergeIntoList(const std::string& logKey, const std::vector<GSData>& entries) {
  std::vector<GSData> stored = LoadList(logKey);
  std::set<std::int64_t> have;
  for (const auto& e : stored) {
    if (auto i = IndexOf(e)) have.insert(*i);
  }
  bool changed = false;
  for (const auto& e : entries) {
    const auto i = IndexOf(e);
    if (i && !have.insert(*i).second) continue;
    stored.push_back(e);
    changed = true;
  }
  if (changed) SaveList(logKey, stored);
}

int RemoveFromList(const std::string& logKey, const std::vector<GSData>& entries) {
  std::set<std::int64_t> gone;
  for (const auto& e : entries) {
    if (auto i = IndexOf(e)) gone.insert(*i);
  }
  std::vector<GSData> stored = LoadList(logKey);
  const auto before = stored.size();
  std::erase_if(stored, [&](const GSData& e) {
    auto i = IndexOf(e);
    return i && gone.contains(*i);
  });
  const int removed = static_cast<int>(before - stored.size());
  if (removed > 0) SaveList(logKey, stored);
  return removed;
}

}  // namespace

GSLogController::GSLogController(std::string kind) : logKey("log_" + kind), kind_(std::move(kind)) {
  engine::Debug::Log("log_key :: " + logKey);
}

int GSLogController::LogID() const { return engine::PlayerPrefs::GetInt(kind_ + "_id", 0); }

void GSLogController::LogID(int value) {
  engine::PlayerPrefs::SetInt(kind_ + "_id", value);
  engine::PlayerPrefs::Save();
}

void GSLogController::Log(const std::function<void(GSData&)>& fill) {
  const int i = LogID();
  LogID(i + 1);
  GSData entry = {{"index", i}};
  fill(entry);
  GSM* gsm = GSM::Instance();
  if (gsm && gsm->isLogin) {
    LogToServer({entry});
  } else {
    AddLogLocal(entry);
  }
}

void GSLogController::LogToServer(const std::vector<GSData>& entries) {
  GSData list = GSData::array();
  for (const auto& e : entries) list.push_back(e);
  const GSData request = {
      {requestKey, true}, {"is_master", isMasterServer}, {"table_name", logTableName}, {"list_logs", list}};
  // The reply may come after this controller is gone: it needs only the key and the entries.
  GSM::RQ(request, [key = logKey, entries](const std::optional<GSData>& reply) {
    if (GSResultTrue(reply)) {
      const int removed = RemoveFromList(key, entries);
      engine::Debug::Log("Remove " + std::to_string(removed) + " element");
    } else {
      MergeIntoList(key, entries);
    }
  });
}

std::vector<GSData> GSLogController::GetLogLocal() const { return LoadList(logKey); }
void GSLogController::SaveLogsLocal(const std::vector<GSData>& entries) const { SaveList(logKey, entries); }

void GSLogController::AddLogLocal(const GSData& entry) const {
  auto stored = LoadList(logKey);
  stored.push_back(entry);
  SaveList(logKey, stored);
}

void GSLogController::AddLogsLocal(const std::vector<GSData>& entries) const {
  auto stored = LoadList(logKey);
  stored.insert(stored.end(), entries.begin(), entries.end());
  SaveList(logKey, stored);
}

void GSLogController::RemoveLogLocal(const GSData& entry) const { RemoveFromList(logKey, {entry}); }
void GSLogController::RemoveLogsLocal(const std::vector<GSData>& entries) const { RemoveFromList(logKey, entries); }

GSLogPlayerCoin::GSLogPlayerCoin() : GSLogController("GSLogPlayerCoin") { logTableName = "log_player_coin"; }

void GSLogPlayerCoin::LogPlayerUseCoin(int coinBefore, int coinAfter, const std::string& action) {
  LogCoin(LOG_USE_COIN, coinBefore, coinAfter, action);
}

void GSLogPlayerCoin::LogPlayerGetCoin(int coinBefore, int coinAfter, const std::string& action) {
  LogCoin(LOG_GET_COIN, coinBefore, coinAfter, action);
}

void GSLogPlayerCoin::LogCoin(int type, int coinBefore, int coinAfter, const std::string& action) {
  Log([&](GSData& e) {
    e["type"] = type;
    e["coin_before"] = coinBefore;
    e["coin_after"] = coinAfter;
    e["action"] = action;
  });
}

GSLogPlayerRevival::GSLogPlayerRevival() : GSLogController("GSLogPlayerRevival") {
  logTableName = "log_player_revival";
}

void GSLogPlayerRevival::LogPlayerRevival(const std::string& songID, int time) {
  Log([&](GSData& e) {
    e["songID"] = songID;
    e["time"] = time;
  });
}

GSLogController& GSLogSystem::AddLogController(std::unique_ptr<GSLogController> controller) {
  listGSLogController.push_back(std::move(controller));
  return *listGSLogController.back();
}

void GSLogSystem::CheckAndLogAll() {
  for (const auto& c : listGSLogController) {
    auto stored = c->GetLogLocal();
    if (!stored.empty()) c->LogToServer(stored);
  }
}

}  // namespace kelvora
