/*
 * Holds the toolkit-independent behaviour of the controls: a setter stores the new state first and
 * then calls a virtual hook that puts it on the screen, so a hook or handler that reads the
 * control sees the new state. User actions come back through the raise methods, which call a
 * handler only if one is set. A check box and its label point at each other without owning, so
 * linking and both destructors have to keep the two pointers in step.
 */
#include "platform/controls.h"

namespace platform {

namespace {

// "high" and "done" make "high, done"; an empty part is left out.
std::string joinWords(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + ", " + second;
}

}  // namespace

std::string AccessibleDescription::wordsFor(ColourWord colour) const {
    for (const ColourMeaning& meaning : m_meanings)
        if (meaning.colour == colour) return meaning.words;
    return {};
}

bool AccessibleDescription::update(std::string text, bool report) {
    if (text == m_text && !report) return false;
    m_text = std::move(text);
    return true;
}

std::string shownCaption(const std::string& caption) {
    std::string shown;
    shown.reserve(caption.size());
    for (size_t i = 0; i < caption.size(); ++i) {
        // A lone "&" at the very end marks nothing and is kept: "A&" stays "A&", while "&A" gives
        // "A".
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;  // "&x" shows x, "&&" shows &
        shown += caption[i];
    }
    return shown;
}

void Control::setCaption(const std::string& caption) {
    m_spec.caption = caption;
    showCaption(caption);
    captionChanged();
}

CheckBox::~CheckBox() {
    if (m_label) m_label->m_labelFor = nullptr;
}

void CheckBox::setValue(int16_t value) {
    if (value < Unchecked || value > Grayed) throw std::invalid_argument("check box value");
    // This also ends the recursion when a Click handler writes back the value the box already
    // holds.
    if (value == m_value) return;
    m_value = value;
    showValue(value);
    describe(false);
    // Click comes last because the handler may call setValue again; nothing here may run after it
    // with the older value.
    raiseClick();
}

void CheckBox::setBackColor(ColourWord colour) {
    m_backColor = colour;
    showBackColor(colour);
    // A colour with words counts as a report, so setting the same one twice tells it twice; a
    // colour without words is told only if the text changes.
    describe(!m_description.wordsFor(colour).empty());
}

void CheckBox::userToggled() {
    m_value = m_value == Checked ? Unchecked : Checked;
    showValue(m_value);
    describe(false);
}

void CheckBox::setValueWords(std::array<std::string, 3> words) {
    m_valueWords = std::move(words);
    describe(false);
}

void CheckBox::setColourMeanings(ColourMeanings meanings) {
    m_description.setColourMeanings(std::move(meanings));
    describe(false);
}

std::string CheckBox::accessibleName() const {
    const std::string own = shownCaption(caption());
    if (!m_label) return own;
    const std::string label = shownCaption(m_label->caption());
    return label == own ? own : joinWords(own, label);
}

void CheckBox::captionChanged() { showAccessibleName(accessibleName()); }

void CheckBox::describe(bool report) {
    // The value can index the three words directly because setValue refuses anything outside 0 to
    // 2.
    std::string text = joinWords(m_valueWords[static_cast<size_t>(m_value)],
                                 m_description.wordsFor(m_backColor));
    if (m_description.update(std::move(text), report))
        showAccessibleDescription(m_description.text());
}

void CheckBox::raiseClick() {
    if (m_onClick) m_onClick();
}

Label::~Label() {
    if (m_labelFor) m_labelFor->m_label = nullptr;
}

void Label::setBackColor(ColourWord colour) {
    m_backColor = colour;
    showBackColor(colour);
    std::string words = m_description.wordsFor(colour);
    // Read before the words are moved away below.
    const bool report = !words.empty();
    if (m_description.update(std::move(words), report))
        showAccessibleDescription(m_description.text());
}

void Label::setColourMeanings(ColourMeanings meanings) {
    m_description.setColourMeanings(std::move(meanings));
    if (m_description.update(m_description.wordsFor(m_backColor), false))
        showAccessibleDescription(m_description.text());
}

void Label::setLabelFor(CheckBox& box) {
    // Both old partners are released first, so no third control keeps a pointer that its
    // destructor would not clear.
    if (m_labelFor) m_labelFor->m_label = nullptr;
    if (box.m_label) box.m_label->m_labelFor = nullptr;
    m_labelFor = &box;
    box.m_label = this;
    showLabelFor(box);
    box.captionChanged();
}

void Label::captionChanged() {
    // The box's accessible name contains this caption, so the box has to rebuild it.
    if (m_labelFor) m_labelFor->captionChanged();
}

void Label::raiseClick() {
    if (m_onClick) m_onClick();
}

void CommandButton::setEnabled(bool enabled) {
    m_enabled = enabled;
    showEnabled(enabled);
}

void CommandButton::raiseClick() {
    if (m_enabled && m_onClick) m_onClick();
}

void Timer::setEnabled(bool enabled) {
    // There is no early return for an unchanged value, since enabling a running timer must restart
    // its count.
    m_enabled = enabled;
    applyEnabled(enabled);
}

void Timer::raiseTimer() {
    if (m_enabled && m_onTimer) m_onTimer();
}

void Window::setCaption(const std::string& caption) {
    m_spec.caption = caption;
    showCaption(caption);
}

bool Window::raiseUnload() {
    // Stays 0 without a handler, so the window may close; any other value keeps it open.
    int16_t cancel = 0;
    if (m_onUnload) m_onUnload(cancel);
    return cancel == 0;
}

}  // namespace platform
