#pragma once

// The call with which PortClaim opens a port on Windows, for tests to replace:
// Wine opens a held COM port a second time, so a port that another program
// holds is shown with a stand-in that fails the way Windows does. It returns
// INVALID_HANDLE_VALUE and sets the last error when it fails, as CreateFileW.
namespace port_claim_win {

using OpenCall = void* (*)(const wchar_t* name);

// nullptr puts the system's call back.
void setOpenCall(OpenCall call);

}  // namespace port_claim_win
