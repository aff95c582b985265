#pragma once

#include <QString>

class QWidget;

namespace platform::qt {

// Tells assistive technology a widget's description. Qt tells only a change
// of the words; a report that repeats the last one (a second "done") is told
// here as a change all the same, so that a screen reader hears each result.
void tellAccessibleDescription(QWidget* widget, const QString& description);

// Tells assistive technology that a window's name, its caption, changed: Qt
// changes the name that it reads but raises no event for it.
void tellWindowNameChanged(QWidget* window);

}  // namespace platform::qt
