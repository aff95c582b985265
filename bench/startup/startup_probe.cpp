// startup_probe: times GUI programs from the outside, on an X server of its
// own (Xvfb, no window manager), the same way for every program:
//
//   mapped  from just before the program is started (posix_spawn, which
//           returns once it has exec'd) to the MapNotify of its first
//           top-level window, which the probe sees on the root window;
//   drawn   to the last drawing into that window (a DAMAGE report) before it
//           has stayed still for a second: its first paint is on the screen.
//           The X server reports the window damaged as soon as it is mapped,
//           before the program has drawn anything (a window whose paint takes
//           half a second shows its second report half a second later), so
//           only the last report of the burst marks the paint;
//   RSS     VmRSS from /proc once the window is drawn and a short settle has
//           passed.
//
// The events are read as they come (poll on the X connection), so the times
// carry no polling interval; the program under test needs no help of its own.
// With --click X,Y the probe then presses and releases the left button at
// (X, Y) of that window through XTEST and times from the release to the next
// top-level window of the same process: mapped and drawn.
//
//   startup_probe [--rounds N] [--warmup N] [--settle-ms N] [--click X,Y]
//                 NAME=PROGRAM...
//
// Programs run interleaved: round r starts each once, beginning with the
// r-th, so no program always runs first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long a window must stay undrawn before its paint counts as done.
constexpr std::chrono::milliseconds Quiet{1000};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Program {
    std::string name;
    std::string path;
};

struct Sample {
    double mapped = 0;
    double drawn = 0;
    double rssMiB = 0;
    std::optional<double> boxMapped;
    std::optional<double> boxDrawn;
};

struct Mapped {
    xcb_window_t window;
    Clock::time_point at;
    xcb_damage_damage_t damage;
};

// The probe's own connection: it watches the root window for top-levels
// being mapped and asks for damage reports on the ones it cares about.
class XWatch {
public:
    XWatch() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) throw std::runtime_error("cannot open the display");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);

        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (!damage || !damage->present) throw std::runtime_error("the X server has no DAMAGE");
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(
            m_conn, xcb_damage_query_version(m_conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_conn, &xcb_test_id);
        m_hasXTest = xtest && xtest->present;

        auto* atom = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, 11, "_NET_WM_PID"), nullptr);
        m_pidAtom = atom ? atom->atom : XCB_NONE;
        free(atom);
        xcb_flush(m_conn);
    }

    ~XWatch() { xcb_disconnect(m_conn); }

    bool hasXTest() const { return m_hasXTest; }

    // Forgets whatever happened before a run.
    void drain() {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) free(event);
        m_pending.clear();
    }

    // The next top-level window of `pid` that is mapped, other than `except`.
    // A damage report is requested for it before anything else, so that no
    // paint can slip by while the probe checks whose window it is.
    std::optional<Mapped> waitMapped(pid_t pid, xcb_window_t except, Clock::time_point deadline) {
        while (auto event = next(deadline)) {
            const auto& [raw, at] = *event;
            if ((raw->response_type & 0x7f) != XCB_MAP_NOTIFY) {
                free(raw);
                continue;
            }
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(raw);
            const xcb_window_t window = map->window;
            const bool overrideRedirect = map->override_redirect;
            free(raw);
            if (overrideRedirect || window == except) continue;
            const xcb_damage_damage_t damage = xcb_generate_id(m_conn);
            xcb_damage_create(m_conn, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            if (windowPid(window) == pid) return Mapped{window, at, damage};
            xcb_damage_destroy(m_conn, damage);
        }
        return std::nullopt;
    }

    // The last drawing into a window that waitMapped() returned before
    // `quiet` passes without any; nullopt when nothing was drawn by the
    // deadline.
    std::optional<Clock::time_point> waitDrawn(const Mapped& mapped, std::chrono::milliseconds quiet,
                                               Clock::time_point deadline) {
        std::optional<Clock::time_point> drawn;
        for (;;) {
            const Clock::time_point until = drawn ? std::min(deadline, *drawn + quiet) : deadline;
            auto event = next(until);
            if (!event) break;
            const auto& [raw, at] = *event;
            if (raw->response_type == m_damageEvent &&
                reinterpret_cast<const xcb_damage_notify_event_t*>(raw)->damage == mapped.damage)
                drawn = at;
            // Anything else (a second window mapped meanwhile) waits its turn.
            else if ((raw->response_type & 0x7f) == XCB_MAP_NOTIFY)
                m_pending.push_back({copyEvent(raw), at});
            free(raw);
        }
        xcb_damage_destroy(m_conn, mapped.damage);
        xcb_flush(m_conn);
        return drawn;
    }

    // Presses the left button at (x, y) of `window` and releases it after a
    // moment, as a hand would; returns the time of the release.
    Clock::time_point click(xcb_window_t window, int x, int y) {
        auto* at = xcb_translate_coordinates_reply(
            m_conn,
            xcb_translate_coordinates(m_conn, window, m_root, static_cast<int16_t>(x),
                                      static_cast<int16_t>(y)),
            nullptr);
        if (!at) throw std::runtime_error("cannot place the click");
        xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, at->dst_x,
                            at->dst_y, 0);
        free(at);
        xcb_test_fake_input(m_conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const Clock::time_point released = Clock::now();
        xcb_test_fake_input(m_conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_conn);
        return released;
    }

private:
    using Timed = std::pair<xcb_generic_event_t*, Clock::time_point>;

    static xcb_generic_event_t* copyEvent(const xcb_generic_event_t* raw) {
        auto* copy = static_cast<xcb_generic_event_t*>(malloc(sizeof(xcb_generic_event_t)));
        std::memcpy(copy, raw, sizeof(xcb_generic_event_t));
        return copy;
    }

    // The next event, stamped when it is read: the probe blocks in poll() on
    // the connection, so that is within microseconds of its arrival.
    std::optional<Timed> next(Clock::time_point deadline) {
        if (!m_pending.empty()) {
            Timed first = m_pending.front();
            m_pending.erase(m_pending.begin());
            return first;
        }
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) return Timed{event, Clock::now()};
            if (xcb_connection_has_error(m_conn)) throw std::runtime_error("X connection lost");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    pid_t windowPid(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    void sync() { free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
    uint8_t m_damageEvent = 0;
    bool m_hasXTest = false;
    std::vector<Timed> m_pending;
};

double rssMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// Ends a program: SIGTERM (the panel closes its window on it), SIGKILL after
// five seconds. Returns false when it had to be killed.
bool stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

struct Options {
    int rounds = 10;
    int warmup = 1;
    int settleMs = 200;
    std::optional<std::pair<int, int>> click;
    std::vector<Program> programs;
};

class Probe {
public:
    explicit Probe(const Options& options) : m_options(options) {
        if (m_options.click && !m_x.hasXTest()) throw std::runtime_error("the X server has no XTEST");
    }

    Sample run(const Program& program) {
        m_x.drain();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(program.path.c_str()), nullptr};
        pid_t pid = -1;
        const Clock::time_point started = Clock::now();
        const int error = posix_spawn(&pid, program.path.c_str(), &files, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&files);
        if (error != 0) throw std::runtime_error(program.path + ": " + std::strerror(error));

        Sample sample;
        try {
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            const auto window = m_x.waitMapped(pid, XCB_NONE, deadline);
            if (!window) throw std::runtime_error(program.name + ": no window within 30 s");
            const auto drawn = m_x.waitDrawn(*window, Quiet, deadline);
            if (!drawn) throw std::runtime_error(program.name + ": window never drawn");
            sample.mapped = msBetween(started, window->at);
            sample.drawn = msBetween(started, *drawn);
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.settleMs));
            sample.rssMiB = rssMiB(pid);

            if (m_options.click) {
                const auto released = m_x.click(window->window, m_options.click->first,
                                                m_options.click->second);
                const auto boxDeadline = Clock::now() + std::chrono::seconds(10);
                const auto box = m_x.waitMapped(pid, window->window, boxDeadline);
                if (!box) throw std::runtime_error(program.name + ": no window after the click");
                sample.boxMapped = msBetween(released, box->at);
                if (const auto boxDrawn = m_x.waitDrawn(*box, Quiet, boxDeadline))
                    sample.boxDrawn = msBetween(released, *boxDrawn);
            }
        } catch (...) {
            stop(pid);
            throw;
        }
        if (!stop(pid)) std::fprintf(stderr, "%s: killed after SIGTERM was not enough\n", program.name.c_str());
        return sample;
    }

private:
    const Options& m_options;
    XWatch m_x;
};

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// The figures of a run, as the table names them.
struct Figure {
    const char* what;
    std::optional<double> (*of)(const Sample&);
};
const Figure Figures[] = {
    {"exec to mapped window (ms)", [](const Sample& s) { return std::optional(s.mapped); }},
    {"exec to drawn window (ms)", [](const Sample& s) { return std::optional(s.drawn); }},
    {"resident memory once shown (MiB)", [](const Sample& s) { return std::optional(s.rssMiB); }},
    {"click to box mapped (ms)", [](const Sample& s) { return s.boxMapped; }},
    {"click to box drawn (ms)", [](const Sample& s) { return s.boxDrawn; }},
};

std::vector<double> column(const std::vector<Sample>& samples, const Figure& figure) {
    std::vector<double> values;
    for (const Sample& s : samples) {
        if (const std::optional<double> v = figure.of(s)) values.push_back(*v);
    }
    return values;
}

// The first program against another: the median of the per-round ratios, so
// that a slow stretch of the machine hits both sides of a pair alike.
double pairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i]);
    return ratios.empty() ? 0 : spread(ratios).median;
}

Options parse(int argc, char* argv[]) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--rounds")
            options.rounds = std::stoi(value());
        else if (arg == "--warmup")
            options.warmup = std::stoi(value());
        else if (arg == "--settle-ms")
            options.settleMs = std::stoi(value());
        else if (arg == "--click") {
            const std::string xy = value();
            const size_t comma = xy.find(',');
            if (comma == std::string::npos) throw std::runtime_error("--click takes X,Y");
            options.click = {std::stoi(xy.substr(0, comma)), std::stoi(xy.substr(comma + 1))};
        } else if (const size_t eq = arg.find('='); eq != std::string::npos && arg[0] != '-')
            options.programs.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
        else
            throw std::runtime_error("unknown argument " + arg);
    }
    if (options.programs.empty() || options.rounds < 1)
        throw std::runtime_error("usage: startup_probe [--rounds N] [--warmup N] [--settle-ms N] "
                                 "[--click X,Y] NAME=PROGRAM...");
    return options;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        const Options options = parse(argc, argv);
        Probe probe(options);
        const size_t k = options.programs.size();
        for (int w = 0; w < options.warmup; ++w) {
            for (const Program& program : options.programs) probe.run(program);
        }
        std::vector<std::vector<Sample>> samples(k);
        for (int round = 0; round < options.rounds; ++round) {
            for (size_t j = 0; j < k; ++j) {
                const size_t p = (static_cast<size_t>(round) + j) % k;
                samples[p].push_back(probe.run(options.programs[p]));
            }
        }

        std::printf("| figure | program | n | median | min | max |\n|---|---|---|---|---|---|\n");
        for (const Figure& figure : Figures) {
            for (size_t p = 0; p < k; ++p) {
                const std::vector<double> values = column(samples[p], figure);
                if (values.empty()) continue;
                const Spread s = spread(values);
                std::printf("| %s | %s | %zu | %.1f | %.1f | %.1f |\n", figure.what,
                            options.programs[p].name.c_str(), values.size(), s.median, s.min, s.max);
            }
        }
        if (options.click) {
            for (size_t p = 0; p < k; ++p) {
                std::printf("\n%s, click to box mapped, every run (ms):", options.programs[p].name.c_str());
                for (double v : column(samples[p], Figures[3])) std::printf(" %.1f", v);
            }
            std::printf("\n");
        }
        if (k > 1) {
            std::printf("\n| ratio of %s to | mapped | drawn | memory |\n|---|---|---|---|\n",
                        options.programs[0].name.c_str());
            for (size_t p = 1; p < k; ++p) {
                std::printf("| %s |", options.programs[p].name.c_str());
                for (size_t f = 0; f < 3; ++f)
                    std::printf(" %.2f |", pairedRatio(column(samples[0], Figures[f]),
                                                      column(samples[p], Figures[f])));
                std::printf("\n");
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_probe: %s\n", e.what());
        return 1;
    }
}
