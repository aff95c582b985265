/*
 * Passes each line, with its line end added, to a worker thread that belongs to one stream, and
 * turns the outcome into writeLine's result and failure text. Both streams take the same path
 * through Writer, and each Writer is made at its stream's first line. Caller and worker meet in
 * Shared: the caller leaves a job there, the worker takes it, writes unlocked and posts the
 * result.
 */
#include "cli/standard_streams.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

// How often a write that waits for its reader looks at the stop request.
constexpr auto StopCheck = std::chrono::milliseconds(20);

}  // namespace

// One stream's writes, each made on the stream's thread while the caller
// waits and looks at the stop request. The thread is started with the first
// write. A write given up leaves the thread blocked in the system with what
// the two share; the stream then takes nothing more.
class StandardStreams::Writer {
public:
    using Write = std::string (*)(std::string_view text);
    enum class Outcome { Written, Failed, GivenUp };

    explicit Writer(Write write) : m_write(write) {}
    // A stuck thread is detached, since joining it would wait for the very write that was given
    // up; it holds its own reference to Shared, which therefore outlives this object.
    ~Writer() {
        if (!m_thread.joinable()) return;
        {
            const std::lock_guard<std::mutex> hold(m_shared->mutex);
            m_shared->quit = true;
        }
        m_shared->changed.notify_all();
        if (m_stuck)
            m_thread.detach();
        else
            m_thread.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // `error` gets the system's reason when the write failed.
    Outcome write(std::string text, const StopRequest* stop, std::string& error) {
        if (m_stuck) return Outcome::GivenUp;
        if (!m_thread.joinable()) m_thread = std::thread(run, m_shared, m_write);
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->job = std::move(text);
        // Cleared under the same lock that sets the job; a true left from the previous write would
        // end the loop below before this one is made.
        m_shared->finished = false;
        m_shared->changed.notify_all();
        std::optional<std::chrono::steady_clock::time_point> giveUpAt;
        while (!m_shared->finished) {
            if (stop && stop->requested()) {
                const auto now = std::chrono::steady_clock::now();
                // The time runs from the first look that sees the stop, not from the start of the
                // write: a stop seen at 5000 ms gives up at the first look from 5200 ms on.
                if (!giveUpAt) giveUpAt = now + std::chrono::milliseconds(AfterStopMs);
                if (now >= *giveUpAt) {
                    m_stuck = true;
                    return Outcome::GivenUp;
                }
            }
            // Waiting releases the mutex, which the worker needs to post its result. A stop
            // request does not signal `changed`, hence the timeout.
            m_shared->changed.wait_for(lock, StopCheck);
        }
        error = std::move(m_shared->error);
        return error.empty() ? Outcome::Written : Outcome::Failed;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::string> job;
        bool finished = false;
        bool quit = false;
        std::string error;
    };

    static void run(std::shared_ptr<Shared> shared, Write write) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->job || shared->quit; });
            // A pending job goes before quit: the thread returns only once none is left.
            if (!shared->job) return;
            const std::string text = std::move(*shared->job);
            shared->job.reset();
            // Unlocked during the write, so that the caller can go on looking at the stop request.
            lock.unlock();
            std::string error = write(text);
            lock.lock();
            shared->error = std::move(error);
            shared->finished = true;
            shared->changed.notify_all();
        }
    }

    Write m_write;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::thread m_thread;
    bool m_stuck = false;
};

StandardStreams::StandardStreams() : m_outputClosed(takeStreams()) {}

StandardStreams::~StandardStreams() = default;

bool StandardStreams::writeLine(std::string_view line) {
    if (m_outputClosed) {
        m_failure = "standard output is closed";
        return false;
    }
    if (!m_out) m_out = std::make_unique<Writer>(writeOutput);
    std::string text(line);
    text += LineEnd;
    std::string error;
    switch (m_out->write(std::move(text), m_stop, error)) {
    case Writer::Outcome::Written:
        return true;
    case Writer::Outcome::Failed:
        m_failure = std::move(error);
        return false;
    case Writer::Outcome::GivenUp:
        break;
    }
    m_failure = "standard output took nothing more, and the program was asked to stop";
    return false;
}

void StandardStreams::errorLine(std::string_view line) {
    if (!m_err) m_err = std::make_unique<Writer>(writeError);
    std::string text(line);
    text += LineEnd;
    std::string error;
    // The outcome is dropped: m_failure tells of standard output only.
    m_err->write(std::move(text), m_stop, error);
}
