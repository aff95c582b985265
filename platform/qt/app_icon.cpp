#include "platform/qt/app_icon.h"

// The resources live in a static library, so nothing would pull them in
// without this reference; Q_INIT_RESOURCE must be used outside any namespace.
static void initTarvolinResources() { Q_INIT_RESOURCE(tarvolin); }

namespace platform::qt {

QIcon applicationIcon() {
    static const bool initialised = (initTarvolinResources(), true);
    (void)initialised;
    return QIcon(QStringLiteral(":/icons/tarvolin.png"));
}

}  // namespace platform::qt
