#pragma once
// The typing effect: a label's (or rich text's) text appears one character
// (code point) at a time. Rich-text tags are never cut: a tag comes with the
// character after it, and closing tags with the character before them.
//
//   auto typing = std::make_shared<TypingEffect>(label);
//   typing->Start();          // the label shows nothing
//   typing->PrintAll(0.05f);  // a character every 0.05 s of real time (UI timers)
//
// The effect holds the label weakly: once the label is disposed it stops.
#include "engine/ui/Timers.h"
#include "engine/ui/UIObjects.h"

#include <string>

namespace Engine::UI {

class TypingEffect {
public:
    explicit TypingEffect(UILabel* label);
    ~TypingEffect();
    TypingEffect(const TypingEffect&) = delete;
    TypingEffect& operator=(const TypingEffect&) = delete;

    // Takes the label's text as the text to type and empties the label.
    void Start();
    // Shows one more character; false (and nothing changes) once all is shown
    // or when not started.
    bool Print();
    // Prints a character every `interval` seconds until all is shown.
    void PrintAll(float interval);
    // Stops and shows the whole text.
    void Cancel();
    bool typing() const { return started_; }
    // Characters shown so far, and in all (tags not counted).
    int printed() const { return printed_; }
    int total() const { return total_; }

private:
    // Where the character after byte `at` ends, with the tags around it.
    size_t NextStop(size_t at) const;
    size_t SkipTags(size_t at, bool closingOnly = false) const;
    void StopTimer();

    UIRef<UILabel> label_;
    std::string text_;
    size_t shown_ = 0; // bytes of text_ shown
    int printed_ = 0, total_ = 0;
    bool started_ = false;
    TimerCallback timer_;
};

} // namespace Engine::UI
