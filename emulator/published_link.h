#pragma once

#include <string>

namespace emulator {

// A symbolic link that names the emulator's slave device, so that a test or a
// script can list the port under a name of its own before any client opens
// it. Removed when the emulator ends, but only while it is still ours.
class PublishedLink {
public:
    PublishedLink() = default;
    ~PublishedLink() { remove(); }
    PublishedLink(const PublishedLink&) = delete;
    PublishedLink& operator=(const PublishedLink&) = delete;

    // Points `path` at `target`, replacing a stale link there; false with the
    // reason in `error` when `path` is something else or cannot be made.
    bool publish(const std::string& path, const std::string& target, std::string& error);
    // Removes the link if it still points where we put it: another emulator
    // may have taken the name since.
    void remove();

private:
    std::string m_path;
    std::string m_target;
};

}  // namespace emulator
