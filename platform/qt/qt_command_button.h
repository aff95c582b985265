#pragma once

#include <QPointer>
#include <QPushButton>

#include "platform/controls.h"
#include "platform/qt/qt_widget_holder.h"

namespace platform::qt {

// A push button that is neither the default nor an auto-default button, so
// Enter presses nothing by itself.
class QtCommandButton : public platform::CommandButton, public QtWidgetHolder {
public:
    QtCommandButton(QWidget* parent, const ControlSpec& setup, double dpi);
    ~QtCommandButton() override;

    QWidget* widget() const override { return m_widget; }

protected:
    void showCaption(const std::string& caption) override;
    void showEnabled(bool enabled) override;

private:
    QPointer<QPushButton> m_widget;
};

}  // namespace platform::qt
