#pragma once

#include <memory>
#include <string>

#include "tests/support/fake_toolkit.h"
#include "tests/support/fake_zd6ax.h"
#include "window/frmMain.h"

namespace fake {

// The window on the fake toolkit with the scripted control. The toolkit and the
// control write into one log, so sleeps and boxes stand in order between the
// control's calls.
struct Panel {
    Panel() {
        auto owned = std::make_unique<FakeZD6Ax>(&log);
        control = owned.get();
        form = std::make_unique<frmMain>(toolkit, std::move(owned));
    }

    // A module on COM1 at 19200 with the port open, as a scan leaves it.
    FakeModule& openModule() {
        control->portNames[0] = "COM1";
        control->modules.push_back(FakeModule{});
        control->setPortNumber(1);
        control->setPortOpen(true);
        log.clear();
        return control->modules.back();
    }

    FakeCheckBox& box(int16_t row) { return static_cast<FakeCheckBox&>(form->chkPIO(row)); }
    FakeLabel& label(int16_t row) { return static_cast<FakeLabel&>(form->Label1(row)); }
    FakeCheckBox& toggle() { return static_cast<FakeCheckBox&>(form->chkAutoMode()); }
    FakeCommandButton& readButton() { return static_cast<FakeCommandButton&>(form->cmdPIO(0)); }
    FakeCommandButton& scanButton() {
        return static_cast<FakeCommandButton&>(form->cmdAutoScan());
    }
    FakeWindow& window() { return static_cast<FakeWindow&>(form->form()); }

    CallLog log;
    FakeToolkit toolkit{&log};
    FakeZD6Ax* control = nullptr;
    std::unique_ptr<frmMain> form;
};

}  // namespace fake
