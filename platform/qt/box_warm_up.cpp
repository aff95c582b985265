#include "platform/qt/box_warm_up.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::qt {

void prepareWarningBox() {
    // QMessageBox asks its style for this same icon.
    (void)QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
#if defined(__GLIBC__)
    // Parsing the theme's index leaves most of a megabyte of freed heap
    // behind; it goes back to the system rather than stay resident.
    malloc_trim(0);
#endif
}

}  // namespace platform::qt
