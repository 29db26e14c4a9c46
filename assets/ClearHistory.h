#pragma once
// Deletes the files directly in the download folder that no registered
// manifest uses, a few per frame within the budget.
#include "assets/Operation.h"

#include <string>
#include <vector>

namespace VEngine {

class ClearHistory final : public Operation {
public:
    std::vector<std::string> files; // still to delete
    int count = 0;                  // found to delete at the start

    const char* TypeName() const override { return "ClearHistory"; }
    void Start() override;
    void Update() override;
};

} // namespace VEngine
