// SPDX-License-Identifier: MIT
// TransactionDataModel: the process-wide box through which one scene hands a record to the next.
// Records stay until replaced; the box is never persisted.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace kelvora {

// Marker for hand-over records; the reader checks the record's class itself.
class ITransactionDataModel {
 public:
  virtual ~ITransactionDataModel() = default;
};

class TransactionDataModel {
 public:
  // The one instance; a new engine runtime (a new process as far as the game can tell) starts it
  // empty again.
  static TransactionDataModel& GetInstance();

  std::map<std::string, std::shared_ptr<ITransactionDataModel>> transactionDatas;

  // Replaces any entry under `key`.
  void AddTransactionDataModel(const std::string& key, std::shared_ptr<ITransactionDataModel> data);
  // The entry under `key`, or null.
  std::shared_ptr<ITransactionDataModel> GetTransactionDataModel(const std::string& key) const;
};

}  // namespace kelvora
