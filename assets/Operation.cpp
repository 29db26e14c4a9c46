/*
 * Steps the listed operations once per sweep. Process marks one as Processing and gives the list a
 * reference that keeps it alive; UpdateAll updates it and, once its status is done, calls Complete
 * and drops it. Finish only records the outcome, so the completed callbacks wait for the sweep.
 */
#include "assets/Operation.h"

#include "assets/InstantiateObject.h"
#include "assets/Updater.h"
#include "assets/WorkList.h"
#include "engine/core/Runtime.h"
#include "framework/core/Logger.h"

namespace VEngine {

using VFramework::Core::Logger;

std::vector<std::shared_ptr<Operation>>& Operation::Processing() {
    static std::vector<std::shared_ptr<Operation>> list;
    return list;
}

void Operation::Process(std::shared_ptr<Operation> operation) {
    operation->status = OperationStatus::Processing;
    Processing().push_back(std::move(operation));
}

void Operation::Start() { Process(shared_from_this()); }

void Operation::Finish(std::string_view errorCode) {
    error = std::string(errorCode);
    status = errorCode.empty() ? OperationStatus::Success : OperationStatus::Failed;
    progress = 1;
}

void Operation::Complete() { completed.Invoke(*this); }

void Operation::UpdateAll() {
    bool busy = false;
    detail::WalkList(Processing(), [&](const std::shared_ptr<Operation>& item) {
        if (Updater::IsBusy()) {
            busy = true;
            return detail::Walk::Stop;
        }
        // An operation finished from outside, as by Cancel, still gets this one Update before it
        // is completed and dropped.
        Engine::Runtime::Guard([&] { item->Update(); });
        if (!item->isDone()) return detail::Walk::Keep;
        if (item->status == OperationStatus::Failed)
            Logger::LogError("Unable to complete {0} with error: {1}", item->TypeName(), item->error);
        Engine::Runtime::Guard([&] { item->Complete(); }); // once, whatever it throws
        return detail::Walk::Drop;
    });
    // A sweep cut short by a busy Updater puts off object instantiation to a later frame too.
    if (busy) return;
    InstantiateObject::UpdateObjects();
}

} // namespace VEngine
