/*
 * Tries a port's speeds in turn until a module identifies itself with a word in the model
 * catalogue, and passes back in a PortProbe what was seen on the way.
 */
#include "discovery/port_probe.h"

#include "discovery/model_catalogue.h"

namespace discovery {

std::string_view identityWord(std::string_view identityText) {
    // Without a space, find gives npos and substr keeps the whole text; "FWR-X9999 V0.01" gives
    // "FWR-X9999".
    return identityText.substr(0, identityText.find(' '));
}

PortProbe probePort(ZD6Ax& control, const std::vector<std::string>& speeds, const StopRequested& stopRequested) {
    PortProbe probe;
    for (const std::string& speed : speeds) {
        if (stopRequested && stopRequested()) {
            probe.stopped = true;
            break;
        }
        control.setBaudRate(speed);
        control.setPortOpen(true);
        if (!control.PortOpen()) continue;
        probe.opened = true;
        const int32_t status = control.RequestVersion(0);
        if (status < INT16_MIN || status > INT16_MAX) {
            probe.error = "version status out of range";
            break;
        }
        // The range check comes first: -40000 ends the probe with an error, while -1 only moves on
        // to the next speed.
        if (status < 0) continue;
        std::string text = control.VersionText();
        control.AutoMode();
        if (const auto model = model_catalogue::lookup(identityWord(text))) {
            probe.found = Finding{std::string(model->modelWord), std::string(model->pinDescriptions), 0, speed,
                                  std::move(text)};
            break;
        }
        probe.unknownIdentities.push_back(std::move(text));
    }
    return probe;
}

}  // namespace discovery
