/*
 * Holds the UI's shared flags and a queue of postponed text rebuilds in one lazily created state.
 * The pause flag is only stored here: DeferTextUpdate queues whether or not it is set, so the
 * caller decides when to defer.
 */
#include "engine/ui/Stage.h"

#include "engine/base/Debug.h"
#include "engine/ui/DrawList.h"
#include "engine/ui/UIRoot.h"

#include <utility>
#include <vector>

namespace Engine::UI {
namespace {

struct StageState {
    bool paused = false;
    std::vector<std::pair<const void*, std::function<void()>>> deferred;
    int forced = 0;
    bool touchOnUI = false;
};

StageState& S() {
    static StageState s;
    return s;
}

} // namespace

bool Stage::applicationPaused() { return S().paused; }
void Stage::SetApplicationPaused(bool paused) { S().paused = paused; }

void Stage::DeferTextUpdate(const void* owner, std::function<void()> rebuild) {
    if (!rebuild) return;
    for (auto& [who, fn] : S().deferred)
        if (who == owner) {
            // Replaced in place, so the owner keeps its position in the queue.
            fn = std::move(rebuild);
            return;
        }
    S().deferred.emplace_back(owner, std::move(rebuild));
}

void Stage::CancelTextUpdate(const void* owner) {
    std::erase_if(S().deferred, [&](auto& entry) { return entry.first == owner; });
}

int Stage::pendingTextUpdates() { return int(S().deferred.size()); }

void Stage::ForceTextUpdate() {
    ++S().forced;
    // Emptied before the loop, so a rebuild that defers again adds to a fresh queue and does not
    // disturb the one being walked.
    auto batch = std::exchange(S().deferred, {});
    for (auto& [owner, rebuild] : batch) CallLogged(rebuild);
}

int Stage::forcedTextUpdateCount() { return S().forced; }

bool Stage::isTouchOnUI() { return S().touchOnUI; }
void Stage::SetTouchOnUI(bool over) { S().touchOnUI = over; }

void Stage::BuildDrawList(DrawList& out) { UIRoot::inst()->BuildDrawList(out); }

void Stage::Reset() { S() = StageState{}; }

} // namespace Engine::UI
