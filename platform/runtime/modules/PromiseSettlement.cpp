/*
 * Builds a resolver and rejecter that share one PromiseState through their shared_ptr captures.
 * The first settle call wins through an atomic flag. When the last block is destroyed with the
 * state still unsettled, the state's destructor delivers the E_PROMISE_DROPPED rejection.
 */
#include "platform/runtime/modules/PromiseSettlement.h"

#include <atomic>
#include <memory>

namespace {

class PromiseState {
 public:
  PromiseState(std::function<void(Settlement)> deliver, std::string droppedMessage)
      : deliver_(std::move(deliver)), droppedMessage_(std::move(droppedMessage)) {}
  ~PromiseState() {
    // exchange tests and sets the flag in one step, so deliver runs at most once even when a
    // settle and the final release race on different threads.
    if (!settled_.exchange(true))
      deliver_(Settlement{false, Value(), kPromiseDroppedCode, droppedMessage_, Value()});
  }
  void settle(Settlement settlement) {
    if (!settled_.exchange(true)) deliver_(std::move(settlement));
  }

 private:
  std::atomic<bool> settled_{false};
  std::function<void(Settlement)> deliver_;
  std::string droppedMessage_;
};

}  // namespace

PromiseBlocks makePromiseBlocks(std::function<void(Settlement)> deliver,
                                std::string droppedMessage) {
  auto state = std::make_shared<PromiseState>(std::move(deliver), std::move(droppedMessage));
  return PromiseBlocks{
      [state](const Value& result) {
        state->settle(Settlement{true, result, {}, {}, Value()});
      },
      [state](const std::string& code, const std::string& message, const Value& details) {
        state->settle(Settlement{false, Value(), code, message, details});
      }};
}
