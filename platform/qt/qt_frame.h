#pragma once

#include <QGroupBox>
#include <QPointer>

#include "platform/controls.h"
#include "platform/qt/qt_widget_holder.h"

namespace platform::qt {

// A captioned group box; its children are placed from its top-left corner.
class QtFrame : public platform::Frame, public QtWidgetHolder {
public:
    QtFrame(QWidget* parent, const ControlSpec& setup, double dpi);
    ~QtFrame() override;

    QWidget* widget() const override { return m_widget; }

protected:
    void showCaption(const std::string& caption) override;

private:
    QPointer<QGroupBox> m_widget;
};

}  // namespace platform::qt
