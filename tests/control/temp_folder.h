/*
 * Creates a uniquely named directory under /tmp and records the path of each entry made through
 * it, so that the destructor can unlink those entries and then remove the directory.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

// A folder of the test's own, with the links, files and FIFOs the test puts
// in it; they go with it. Names are bytes, in any encoding.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char name[] = "/tmp/zd6ax-test-XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("no temporary folder");
        m_path = name;
    }
    ~TempFolder() {
        // unlink takes a link itself, not its target. The rmdir after it needs an empty folder.
        for (const std::string& entry : m_made) ::unlink(entry.c_str());
        ::rmdir(m_path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string at(const std::string& name) const { return m_path + "/" + name; }

    std::string link(const std::string& name, const std::string& target) {
        return made(name, ::symlink(target.c_str(), at(name).c_str()));
    }
    std::string file(const std::string& name) {
        const int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        return made(name, fd < 0 ? -1 : 0);
    }
    std::string fifo(const std::string& name) { return made(name, ::mkfifo(at(name).c_str(), 0600)); }
    // The path stays in m_made; the destructor's second unlink then fails without effect.
    void remove(const std::string& name) { ::unlink(at(name).c_str()); }

private:
    // A failed call (non-zero result) throws before the path is recorded.
    std::string made(const std::string& name, int result) {
        if (result != 0) throw std::runtime_error("cannot make " + at(name));
        m_made.push_back(at(name));
        return at(name);
    }

    std::string m_path;
    std::vector<std::string> m_made;
};
