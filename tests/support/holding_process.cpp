#include "tests/support/holding_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

HoldingProcess::HoldingProcess(const std::string& device) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child opens it itself: this process never holds it.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
    char sleep[] = "sleep";
    char forever[] = "600";
    char* argv[] = {sleep, forever, nullptr};
    pid_t pid = -1;
    // The file actions run before the program does: once the call returns,
    // the device is open in the child.
    if (posix_spawn(&pid, "/bin/sleep", &files, nullptr, argv, environ) == 0) m_pid = pid;
    posix_spawn_file_actions_destroy(&files);
}

HoldingProcess::~HoldingProcess() { end(); }

void HoldingProcess::end() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}
