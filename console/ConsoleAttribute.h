#pragma once
// What marks a console window: its toolbar title and position, and the
// interface the console draws it through.
#include "engine/core/TypeRegistry.h"

#include <memory>
#include <string>

namespace VFramework::Console {

struct ConsoleAttribute {
    static constexpr const char* Name = "ConsoleAttribute";
    std::string Title;
    int Order = 0;
    ConsoleAttribute(std::string title, int order) : Title(std::move(title)), Order(order) {}
};

class IConsoleWindow {
public:
    static constexpr const char* FullName = "VFramework.Console.IConsoleWindow";
    virtual ~IConsoleWindow() = default;
    // Draws the window's content inside the console window.
    virtual void OnGUI() = 0;
    // Frees what the window holds.
    virtual void Release() = 0;
};

// A window class's attribute values ride in its type entry's static methods:
// "ConsoleAttribute" returns the ConsoleAttribute, "Create" a new instance
// (std::shared_ptr<IConsoleWindow>). RegisterConsoleWindow<T> fills both.
template <class T>
void RegisterConsoleWindow(std::string module, std::string fullName, ConsoleAttribute attribute) {
    Engine::TypeDesc d;
    d.module = std::move(module);
    d.fullName = std::move(fullName);
    d.bases = {IConsoleWindow::FullName};
    d.attributes = {ConsoleAttribute::Name};
    d.staticMethods["ConsoleAttribute"] = [attribute](std::vector<std::any>) { return std::any(attribute); };
    d.staticMethods["Create"] = [](std::vector<std::any>) {
        return std::any(std::shared_ptr<IConsoleWindow>(std::make_shared<T>()));
    };
    Engine::TypeRegistry::Register<T>(std::move(d));
}

struct WindowWrapper {
    const Engine::TypeInfo* ClassType = nullptr;
    std::string Title;
    int Priority = 0;
    std::shared_ptr<IConsoleWindow> Instance;

    int CompareTo(const WindowWrapper& other) const {
        return Priority < other.Priority ? -1 : Priority > other.Priority;
    }
    static int Compare(const WindowWrapper& a, const WindowWrapper& b) { return a.CompareTo(b); }
};

} // namespace VFramework::Console
