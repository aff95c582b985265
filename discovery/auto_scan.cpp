#include "discovery/auto_scan.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "discovery/model_catalogue.h"
#include "discovery/split.h"
#include "window/frmMain.h"

namespace discovery {

namespace {

// Raised inside the scan when a number from the control does not fit; the scan
// then ends as a failed one instead of taking the program down.
struct ScanAborted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a text, as a plain text-to-number conversion
// reads it: blanks, tabs and line feeds are skipped wherever they stand, and
// reading stops at the first character that cannot belong to the number.
double leadingNumber(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (!isBlank(c)) kept += c;

    size_t i = 0;
    std::string number;
    bool negative = false;
    if (i < kept.size() && (kept[i] == '+' || kept[i] == '-')) negative = kept[i++] == '-';
    bool digits = false;
    while (i < kept.size() && isDigit(kept[i])) number += kept[i++], digits = true;
    if (i < kept.size() && kept[i] == '.') {
        number += kept[i++];
        while (i < kept.size() && isDigit(kept[i])) number += kept[i++], digits = true;
    }
    if (!digits) return 0;
    // An exponent counts only with at least one digit after its letter and sign.
    if (i < kept.size() && (kept[i] == 'e' || kept[i] == 'E' || kept[i] == 'd' || kept[i] == 'D')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < kept.size() && (kept[j] == '+' || kept[j] == '-')) exponent += kept[j++];
        if (j < kept.size() && isDigit(kept[j])) {
            while (j < kept.size() && isDigit(kept[j])) exponent += kept[j++];
            number += exponent;
        }
    }
    // from_chars ignores the user's locale, so "1.5" reads the same everywhere.
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;
    return negative ? -value : value;
}

void relabelRows(frmMain& form, std::string_view set) {
    const std::vector<std::string> entries = model_catalogue::splitSet(set);
    // The window has twelve rows; a longer set has nowhere to put the rest.
    for (size_t k = 0; k < entries.size() && k < static_cast<size_t>(form.Label1.Count()); ++k)
        form.Label1(static_cast<int16_t>(k)).setCaption(entries[k]);
}

struct Found {
    std::string_view modelWord;
    std::string_view set;
};

// Tries every speed on the port that the control has been set to. The port is
// left open at the speed that found a known module.
std::optional<Found> tryPort(ZD6Ax& control, const std::vector<std::string>& speeds) {
    for (const std::string& speed : speeds) {
        control.setBaudRate(speed);
        control.setPortOpen(true);
        if (!control.PortOpen()) continue;
        const int32_t status = control.RequestVersion(0);
        if (status < INT16_MIN || status > INT16_MAX)
            throw ScanAborted("version status out of range");
        if (status < 0) continue;
        const std::string text = control.VersionText();
        control.AutoMode();
        if (const auto model = model_catalogue::lookup(identityWord(text)))
            return Found{model->modelWord, model->pinDescriptions};
    }
    return std::nullopt;
}

void runScan(frmMain& form) {
    ZD6Ax& control = form.ZD6x1();
    platform::Toolkit& toolkit = form.toolkit();
    const std::vector<std::string> speeds = split(SpeedList, ';');

    if (control.PortOpen()) {
        control.setPortOpen(false);
        toolkit.sleep(CloseBeforeScanMs);
    }

    std::optional<Found> found;
    for (int16_t index = 0; index <= LastPortIndex; ++index) {
        const std::string name = control.PortNameAt(index);
        const std::optional<int16_t> port = portNumberFromName(name);
        if (port && *port > 0) {
            if (control.PortOpen()) {
                control.setPortOpen(false);
                toolkit.sleep(CloseBeforePortMs);
            }
            control.setPortNumber(*port);
            found = tryPort(control, speeds);
            if (found) break;
        }
        control.setPortOpen(false);
    }

    if (!found) {
        toolkit.messageBox(NotFoundText, platform::MessageIcon::Exclamation, frmMain::Title);
        form.cmdAutoScan().setEnabled(true);
        return;
    }

    form.form().setCaption(std::string(frmMain::Title) + " - " + std::string(found->modelWord) +
                           " On COM" + std::to_string(control.PortNumber()));
    form.chkAutoMode().setValue(platform::CheckBox::Checked);
    relabelRows(form, found->set);
    form.cmdPIO_Click(0);
    form.cmdAutoScan().setEnabled(true);
}

}  // namespace

std::optional<int16_t> portNumberFromName(std::string_view name) {
    const std::string_view tail = name.size() < 4 ? std::string_view() : name.substr(3);
    const double rounded = std::nearbyint(leadingNumber(tail));  // halves to even
    if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) return std::nullopt;
    return static_cast<int16_t>(rounded);
}

std::string_view identityWord(std::string_view identityText) {
    return identityText.substr(0, identityText.find(' '));
}

void autoScan(frmMain& form) {
    form.cmdAutoScan().setEnabled(false);
    try {
        runScan(form);
    } catch (const std::exception&) {
        // Whatever went wrong, the scan ends as one that found nothing usable:
        // the port closed and the button ready for the next try.
        form.ZD6x1().setPortOpen(false);
        form.cmdAutoScan().setEnabled(true);
    }
}

}  // namespace discovery
