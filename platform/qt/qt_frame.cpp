#include "platform/qt/qt_frame.h"

#include "platform/qt/qt_geometry.h"
#include "platform/qt/qt_text.h"

namespace platform::qt {

QtFrame::QtFrame(QWidget* parent, const ControlSpec& setup, double dpi)
    : Frame(setup), m_widget(new QGroupBox(parent)) {
    m_widget->setObjectName(controlObjectName(setup));
    m_widget->setGeometry(toQRect(setup.rect, dpi));
    m_widget->setFocusPolicy(Qt::NoFocus);
    showCaption(setup.caption);
}

QtFrame::~QtFrame() { delete m_widget; }

// QGroupBox reads "&&" as one "&" and a single "&" as an access key, exactly
// as captions are written, so the caption goes in unchanged.
void QtFrame::showCaption(const std::string& caption) { m_widget->setTitle(toQString(caption)); }

}  // namespace platform::qt
