#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/colour.h"
#include "platform/twips.h"

namespace platform {

using Handler = std::function<void()>;

// What every control is created with. `index` is the element index inside a
// control array, or -1 for a control that stands alone.
struct ControlSpec {
    std::string name;
    int16_t index = -1;
    std::string caption;
    TwipsRect rect{};
    int tabIndex = 0;
};

// What a background colour says, in words, on one control. A screen reader
// sees no colour: the words are what assistive technology is told instead,
// while the colour shows.
struct ColourMeaning {
    ColourWord colour;
    std::string words;
};
using ColourMeanings = std::vector<ColourMeaning>;

// What a control tells assistive technology about its state in words: its
// accessible description. A colour with a meaning is a report (a result, an
// interrupt), and each report is told, also when it repeats the last one;
// anything else is told only when the words change.
class AccessibleDescription {
public:
    void setColourMeanings(ColourMeanings meanings) { m_meanings = std::move(meanings); }
    // The words of `colour` on this control; empty when it has none.
    std::string wordsFor(ColourWord colour) const;
    const std::string& text() const { return m_text; }
    // Takes `text` as the description; true when the toolkit must be told.
    bool update(std::string text, bool report);

private:
    ColourMeanings m_meanings;
    std::string m_text;
};

// A caption as the toolkit shows it: "&&" is one "&", and a single "&" only
// marks the next character as an access key.
std::string shownCaption(const std::string& caption);

class Label;

// The controls keep their state here, in the toolkit-free base classes, so the
// semantics the panel relies on (above all the check box's Click) are the same
// for every implementation. An implementation only mirrors the state onto the
// screen and reports what the user did.
class Control {
public:
    explicit Control(ControlSpec setup) : m_spec(std::move(setup)) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return m_spec.name; }
    int16_t index() const { return m_spec.index; }
    const TwipsRect& rect() const { return m_spec.rect; }
    int tabIndex() const { return m_spec.tabIndex; }

    const std::string& caption() const { return m_spec.caption; }
    void setCaption(const std::string& caption);

protected:
    virtual void showCaption(const std::string& caption) = 0;
    // After a new caption has been shown.
    virtual void captionChanged() {}

private:
    ControlSpec m_spec;
};

// A captioned group box or the window's client area: a parent for controls.
class Container {
public:
    virtual ~Container() = default;
};

class Frame : public Control, public Container {
public:
    using Control::Control;
};

class CheckBox : public Control {
public:
    enum class Style { Standard, Graphical };
    static constexpr int16_t Unchecked = 0;
    static constexpr int16_t Checked = 1;
    static constexpr int16_t Grayed = 2;

    CheckBox(ControlSpec setup, Style style) : Control(std::move(setup)), m_style(style) {}
    ~CheckBox() override;

    Style style() const { return m_style; }
    int16_t value() const { return m_value; }
    // Writing a different value raises Click at once, inside this call; writing
    // the value the box already holds raises nothing. Only 0, 1 and 2 exist.
    void setValue(int16_t value);

    ColourWord backColor() const { return m_backColor; }
    void setBackColor(ColourWord colour);

    void onClick(Handler handler) { m_onClick = std::move(handler); }

    // For assistive technology, which sees neither the tick mark nor the
    // colour: the words of each value (0, 1, 2) and of the background colours.
    // Both make up the box's description, the value's words first.
    void setValueWords(std::array<std::string, 3> words);
    void setColourMeanings(ColourMeanings meanings);
    const std::string& accessibleDescription() const { return m_description.text(); }
    // The box's caption as shown, and after a comma that of the label that
    // describes it (Label::setLabelFor), where that says something else.
    std::string accessibleName() const;

protected:
    // The user toggled the box: a checked box becomes unchecked, an unchecked or
    // grayed one checked. The implementation calls raiseClick() afterwards.
    void userToggled();
    void raiseClick();
    virtual void showValue(int16_t value) = 0;
    virtual void showBackColor(ColourWord colour) = 0;
    virtual void showAccessibleName(const std::string& name) = 0;
    // Called when the description changes, and with the same words again for
    // a report that repeats the last one.
    virtual void showAccessibleDescription(const std::string& description) = 0;
    void captionChanged() override;

private:
    friend class Label;
    void describe(bool report);

    Style m_style;
    int16_t m_value = Unchecked;
    ColourWord m_backColor = colour::ButtonFace;
    Handler m_onClick;
    std::array<std::string, 3> m_valueWords{};
    AccessibleDescription m_description;
    Label* m_label = nullptr;
};

struct FontSpec {
    std::string family;  // empty: the window's default font
    double pointSize = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

struct LabelStyle {
    enum class Align { Left, Center };
    enum class Border { None, Single };
    Align align = Align::Left;
    Border border = Border::None;
    ColourWord foreColor = colour::SystemBit | 18;  // button text
    ColourWord backColor = colour::ButtonFace;
    FontSpec font{};
};

class Label : public Control {
public:
    Label(ControlSpec setup, LabelStyle style)
        : Control(std::move(setup)), m_style(std::move(style)), m_backColor(m_style.backColor) {}
    ~Label() override;

    const LabelStyle& style() const { return m_style; }
    ColourWord backColor() const { return m_backColor; }
    void setBackColor(ColourWord colour);
    void onClick(Handler handler) { m_onClick = std::move(handler); }

    // For assistive technology: the words of the background colours, told as
    // the label's description.
    void setColourMeanings(ColourMeanings meanings);
    const std::string& accessibleDescription() const { return m_description.text(); }
    // Makes this label the one that describes `box`: assistive technology
    // links the two both ways, and the label's caption joins the box's name.
    void setLabelFor(CheckBox& box);
    const CheckBox* labelFor() const { return m_labelFor; }

protected:
    void raiseClick();
    virtual void showBackColor(ColourWord colour) = 0;
    // As CheckBox::showAccessibleDescription.
    virtual void showAccessibleDescription(const std::string& description) = 0;
    virtual void showLabelFor(CheckBox& box) = 0;
    void captionChanged() override;

private:
    friend class CheckBox;

    LabelStyle m_style;
    ColourWord m_backColor;
    Handler m_onClick;
    AccessibleDescription m_description;
    CheckBox* m_labelFor = nullptr;
};

class CommandButton : public Control {
public:
    using Control::Control;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    void onClick(Handler handler) { m_onClick = std::move(handler); }

protected:
    void raiseClick();
    virtual void showEnabled(bool enabled) = 0;

private:
    bool m_enabled = true;
    Handler m_onClick;
};

class Timer {
public:
    Timer(std::string name, int intervalMs) : m_name(std::move(name)), m_interval(intervalMs) {}
    virtual ~Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    const std::string& name() const { return m_name; }
    int interval() const { return m_interval; }
    bool enabled() const { return m_enabled; }
    // Enabling starts the count from zero, also when the timer already runs.
    void setEnabled(bool enabled);
    void onTimer(Handler handler) { m_onTimer = std::move(handler); }

protected:
    // The interval has passed; ignored while the timer is off.
    void raiseTimer();
    virtual void applyEnabled(bool enabled) = 0;

private:
    std::string m_name;
    int m_interval;
    bool m_enabled = false;
    Handler m_onTimer;
};

struct WindowSpec {
    std::string name;
    std::string caption;
    int clientWidthTwips = 0;
    int clientHeightTwips = 0;
};

class Window : public Container {
public:
    using UnloadHandler = std::function<void(int16_t& cancel)>;

    explicit Window(WindowSpec setup) : m_spec(std::move(setup)) {}
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& name() const { return m_spec.name; }
    int clientWidthTwips() const { return m_spec.clientWidthTwips; }
    int clientHeightTwips() const { return m_spec.clientHeightTwips; }
    const std::string& caption() const { return m_spec.caption; }
    void setCaption(const std::string& caption);

    // The controls that take the focus, in Tab order, and the one that holds
    // it when the window is first shown.
    virtual void setFocusOrder(const std::vector<Control*>& order, Control* initial) = 0;
    // Shows the window centred on the screen.
    virtual void show() = 0;
    // Asks the window to close, as the close button does.
    virtual void close() = 0;

    void onUnload(UnloadHandler handler) { m_onUnload = std::move(handler); }

protected:
    // The window is about to close; true when it may go.
    bool raiseUnload();
    virtual void showCaption(const std::string& caption) = 0;

private:
    WindowSpec m_spec;
    UnloadHandler m_onUnload;
};

// A row of controls of one kind, addressed by a 16-bit element index.
template <typename T>
class ControlArray {
public:
    void add(std::unique_ptr<T> element) { m_elements.push_back(std::move(element)); }
    int16_t Count() const { return static_cast<int16_t>(m_elements.size()); }
    T& operator()(int16_t index) const {
        if (index < 0 || index >= Count()) throw std::out_of_range("control array index");
        return *m_elements[static_cast<size_t>(index)];
    }

private:
    std::vector<std::unique_ptr<T>> m_elements;
};

}  // namespace platform
