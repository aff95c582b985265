#pragma once

#include <stdexcept>

#include "platform/controls.h"

class QWidget;

namespace platform::qt {

// What every Qt control and container of the seam has: the widget that shows
// it. Containers place their children's widgets inside theirs.
class QtWidgetHolder {
public:
    virtual ~QtWidgetHolder() = default;
    virtual QWidget* widget() const = 0;
};

// The widget behind a control or container made by the Qt toolkit. Mixing
// toolkits is a programming error.
template <typename SeamObject>
QWidget* widgetOf(SeamObject& object) {
    auto* holder = dynamic_cast<const QtWidgetHolder*>(&object);
    if (!holder) throw std::invalid_argument("not made by the Qt toolkit");
    return holder->widget();
}

}  // namespace platform::qt
