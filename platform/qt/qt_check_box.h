#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "platform/controls.h"
#include "platform/qt/qt_widget_holder.h"

namespace platform::qt {

// A check box: standard style is a check box with its caption on the right,
// graphical style a push button that stays down while the value is not 0.
// The value lives in the base class; the widget only shows it, and a user's
// click changes it through userToggled() before Click is raised.
class QtCheckBox : public platform::CheckBox, public QtWidgetHolder {
public:
    QtCheckBox(QWidget* parent, const ControlSpec& setup, Style style, double dpi);
    ~QtCheckBox() override;

    QWidget* widget() const override { return m_widget; }

protected:
    void showCaption(const std::string& caption) override;
    void showValue(int16_t value) override;
    void showBackColor(ColourWord colour) override;
    void showAccessibleName(const std::string& name) override;
    void showAccessibleDescription(const std::string& description) override;

private:
    QPointer<QAbstractButton> m_widget;
    // True while the widget is made to show the value held here.
    bool m_showingValue = false;
};

}  // namespace platform::qt
