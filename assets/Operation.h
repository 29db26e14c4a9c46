#pragma once
// Work of the version system that spans frames and is not itself loaded:
// initialising and updating versions, clearing the download folder,
// instantiating a template. Driven by the Updater after the loadables.
#include "assets/CallbackList.h"

#include "engine/core/Task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VEngine {

enum class OperationStatus : int32_t { Idle = 0, Processing = 1, Success = 2, Failed = 3 };

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    CallbackList<Operation> completed; // callers add to it
    OperationStatus status = OperationStatus::Idle;
    float progress = 0;
    std::string error;

    bool isDone() const { return status == OperationStatus::Success || status == OperationStatus::Failed; }
    bool IsDone() const { return isDone(); }
    // The enumerator form, for stepped tasks that yield the operation.
    bool MoveNext() const { return !isDone(); }
    std::nullptr_t Current() const { return nullptr; }
    void Reset() {}

    virtual const char* TypeName() const { return "Operation"; }

    // Lists the operation for the Updater. Subclasses call the base first.
    virtual void Start();
    void Cancel() { Finish("User Cancel."); }
    void Finish(std::string_view errorCode = {});
    void Complete();
    virtual void Update() {}

    static void Process(std::shared_ptr<Operation> operation);
    // The per-frame step of every operation, then the instantiation sweep.
    static void UpdateAll();
    static std::vector<std::shared_ptr<Operation>>& Processing();
};

// `co_await loadable` (or operation) in a stepped task resumes once it is done.
using Engine::operator co_await;

} // namespace VEngine
