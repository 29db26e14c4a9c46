#pragma once
// A controller: named pages of a component, one selected. Selecting a page
// applies the gears of the component's objects (visibility and properties
// per page) and fires onChanged.
#include "engine/ui/UIEvents.h"

#include <string>
#include <string_view>
#include <vector>

namespace Engine::UI {

class UIComponent;

class Controller {
public:
    std::string name;
    std::vector<std::string> pageNames;

    int selectedIndex() const { return selected_; }
    // Out of range is ignored with a logged error; the same index does nothing.
    void SetSelectedIndex(int index);
    std::string selectedPage() const;
    // False when no page has that name.
    bool SetSelectedPage(std::string_view page);
    int previousIndex() const { return previous_; }
    int pageCount() const { return int(pageNames.size()); }
    int PageIndex(std::string_view page) const;
    // Sets the index without gears or events (package reading).
    void SetInitialIndex(int index) { selected_ = index; }

    UIComponent* parent() const { return owner_; }
    EventListener onChanged;

private:
    friend class UIComponent;
    UIComponent* owner_ = nullptr;
    int selected_ = -1;
    int previous_ = -1;
};

// Applies every controller of `root` to its tree (after building it).
void ApplyControllers(UIComponent* root);

} // namespace Engine::UI
