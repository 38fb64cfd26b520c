// SPDX-License-Identifier: MIT
#include "player/transaction_data_model.h"

#include "engine/core/runtime.h"

namespace kelvora {

TransactionDataModel& TransactionDataModel::GetInstance() { return engine::Runtime::Get().Slot<TransactionDataModel>(); }

void TransactionDataModel::AddTransactionDataModel(const std::string& key,
                                                   std::shared_ptr<ITransactionDataModel> data) {
  transactionDatas.erase(key);
  transactionDatas.emplace(key, std::move(data));
}

std::shared_ptr<ITransactionDataModel> TransactionDataModel::GetTransactionDataModel(const std::string& key) const {
  auto it = transactionDatas.find(key);
  return it == transactionDatas.end() ? nullptr : it->second;
}

}  // namespace kelvora
