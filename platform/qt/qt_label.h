/*
 * Shows a seam label through one ClickableLabel: the overridden show methods write caption,
 * colour, description and buddy to it.
 */
#pragma once

#include <QPointer>

#include "platform/controls.h"
#include "platform/qt/clickable_label.h"
#include "platform/qt/qt_widget_holder.h"

namespace platform::qt {

class QtLabel : public platform::Label, public QtWidgetHolder {
public:
    QtLabel(QWidget* parent, const ControlSpec& setup, const LabelStyle& style, double dpi);
    ~QtLabel() override;

    QWidget* widget() const override { return m_widget; }

protected:
    void showCaption(const std::string& caption) override;
    void showBackColor(ColourWord colour) override;
    void showAccessibleDescription(const std::string& description) override;
    void showLabelFor(CheckBox& box) override;

private:
    // Turns null if the parent widget deletes the label first; the destructor's delete then does
    // nothing.
    QPointer<ClickableLabel> m_widget;
};

}  // namespace platform::qt
