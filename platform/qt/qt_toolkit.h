#pragma once

#include "platform/toolkit.h"

namespace platform::qt {

// The seam over Qt Widgets. Needs a QApplication. Twips become pixels at the
// primary screen's logical dpi (96 unless the desktop is scaled).
class QtToolkit : public platform::Toolkit {
public:
    QtToolkit();
    explicit QtToolkit(double dpi);

    double dpi() const { return m_dpi; }

    std::unique_ptr<Window> createWindow(const WindowSpec& setup) override;
    std::unique_ptr<Frame> createFrame(Container& parent, const ControlSpec& setup) override;
    std::unique_ptr<CheckBox> createCheckBox(Container& parent, const ControlSpec& setup,
                                             CheckBox::Style style) override;
    std::unique_ptr<Label> createLabel(Container& parent, const ControlSpec& setup,
                                       const LabelStyle& style) override;
    std::unique_ptr<CommandButton> createCommandButton(Container& parent,
                                                       const ControlSpec& setup) override;
    std::unique_ptr<Timer> createTimer(const std::string& name, int intervalMs) override;

    void messageBox(const std::string& text, MessageIcon icon, const std::string& title) override;
    void sleep(int milliseconds) override;

private:
    double m_dpi;
};

}  // namespace platform::qt
