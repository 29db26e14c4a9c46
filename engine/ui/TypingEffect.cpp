#include "engine/ui/TypingEffect.h"

#include "engine/ui/FontAtlas.h"
#include "engine/ui/RichText.h"

namespace Engine::UI {

namespace {

// The characters rich text shows for `s` (tags taken out as the label does).
size_t VisibleBytes(std::string_view s) {
    size_t n = 0;
    for (auto& run : ParseRichText(s, TextStyle{})) n += run.text.size();
    return n;
}

size_t CountCodepoints(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) NextCodepoint(s, i);
    return n;
}

} // namespace

TypingEffect::TypingEffect(UILabel* label) : label_(label) {}

TypingEffect::~TypingEffect() { StopTimer(); }

// A '<' starts a tag when the parser shows nothing more for the text up to
// its '>' than for the text before it: the parser alone decides what a tag
// is (a stray closing tag or an unknown one stays text).
size_t TypingEffect::SkipTags(size_t at, bool closingOnly) const {
    UILabel* label = label_.Get();
    if (!label || !label->rich) return at;
    while (at < text_.size() && text_[at] == '<' && (!closingOnly || (at + 1 < text_.size() && text_[at + 1] == '/'))) {
        size_t close = text_.find('>', at + 1);
        if (close == std::string::npos) break;
        std::string_view before(text_.data(), at), with(text_.data(), close + 1);
        if (VisibleBytes(with) != VisibleBytes(before)) break;
        at = close + 1;
    }
    return at;
}

size_t TypingEffect::NextStop(size_t at) const {
    at = SkipTags(at);
    if (at < text_.size()) NextCodepoint(text_, at);
    return SkipTags(at, true);
}

void TypingEffect::Start() {
    UILabel* label = label_.Get();
    if (!label) return;
    if (started_) Cancel(); // the label shows part of the text: take all of it again
    text_ = label->text();
    shown_ = 0;
    printed_ = 0;
    std::string visible;
    if (label->rich)
        for (auto& run : ParseRichText(text_, TextStyle{})) visible += run.text;
    total_ = int(CountCodepoints(label->rich ? std::string_view(visible) : std::string_view(text_)));
    started_ = true;
    label->SetText("");
}

bool TypingEffect::Print() {
    UILabel* label = label_.Get();
    if (!label) {
        started_ = false;
        StopTimer();
        return false;
    }
    if (!started_ || shown_ >= text_.size()) return false;
    shown_ = NextStop(shown_);
    ++printed_;
    label->SetText(std::string_view(text_).substr(0, shown_));
    if (shown_ >= text_.size()) printed_ = total_, started_ = false;
    return true;
}

void TypingEffect::PrintAll(float interval) {
    if (!started_) return;
    StopTimer();
    // The timer never outlives the effect: the destructor removes it.
    timer_ = TimerCallback::Make([this] {
        if (!Print() || !started_) StopTimer();
    });
    Timers::Add(interval, 0, timer_);
}

void TypingEffect::Cancel() {
    StopTimer();
    if (!started_) return;
    started_ = false;
    shown_ = text_.size();
    printed_ = total_;
    if (UILabel* label = label_.Get()) label->SetText(text_);
}

void TypingEffect::StopTimer() {
    if (timer_) Timers::Remove(timer_);
    timer_ = {};
}

} // namespace Engine::UI
