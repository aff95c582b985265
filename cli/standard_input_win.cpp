#include "cli/standard_input.h"

#include <windows.h>

#include <QMetaObject>
#include <QObject>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

// Windows has no readiness notice for a console or a pipe on the event loop:
// a thread of its own waits in ReadFile and queues what it read, and the
// event loop is asked to take the queue. The thread may outlive this object
// (a read cannot be called off), so what both share is held by both.
namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::string> chunks;
    bool ended = false;
    QObject* context = nullptr;  // null once the reading side is gone
    std::function<void()> wake;  // on the event loop's thread
};

void readUntilTheEnd(std::shared_ptr<Queue> queue, HANDLE input) {
    for (;;) {
        char buffer[4096];
        DWORD got = 0;
        const bool read = input != nullptr && input != INVALID_HANDLE_VALUE &&
                          ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0;
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (read)
            queue->chunks.emplace_back(buffer, got);
        else
            queue->ended = true;  // the end of the input, or an error that ends it just the same
        if (queue->context) QMetaObject::invokeMethod(queue->context, queue->wake, Qt::QueuedConnection);
        if (!read) return;
    }
}

}  // namespace

struct StandardInput::Reader {
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    QObject context;
    bool busy = false;     // handing over: a handler runs the event loop
    bool stopped = false;  // no more lines wanted

    ~Reader() {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->context = nullptr;
    }
};

StandardInput::StandardInput() = default;

StandardInput::~StandardInput() = default;

void StandardInput::startReading() {
    m_reader = std::make_unique<Reader>();
    Reader& reader = *m_reader;
    reader.queue->context = &reader.context;
    // Takes what was queued, one piece at a time, until lines are no longer
    // wanted; a call from inside a handler leaves the rest to the outer one.
    reader.queue->wake = [this, &reader] {
        if (reader.busy) return;
        reader.busy = true;
        while (!reader.stopped) {
            std::string chunk;
            bool ended = false;
            {
                std::lock_guard<std::mutex> lock(reader.queue->mutex);
                if (!reader.queue->chunks.empty()) {
                    chunk = std::move(reader.queue->chunks.front());
                    reader.queue->chunks.pop_front();
                } else if (reader.queue->ended) {
                    ended = true;
                } else {
                    break;
                }
            }
            if (!handOver(chunk, ended)) reader.stopped = true;
        }
        reader.busy = false;
    };
    std::thread(readUntilTheEnd, reader.queue, GetStdHandle(STD_INPUT_HANDLE)).detach();
}

void StandardInput::stopReading() {
    if (m_reader) m_reader->stopped = true;
}
