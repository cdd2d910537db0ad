// What the tests' stand-ins for the vendor libraries share: one thread of their own on which every
// handler runs, a little after the call that caused it; the record of the calls (kept for a test
// in the same process, and written to a file for a whole program under test); writes that take as
// long as a USB round trip and fail on command; and the scripted timeline of a board's comings,
// goings and errors. Each stand-in keeps its vendor's exports, handles and boards.
//
// Read from the environment, PREFIX being the stand-in's (FAKE_PHIDGET22, say):
//   PREFIX_BOARDS   boards as mondrel's --devices describes virtual ones
//   PREFIX_EVENTS   with PREFIX_BOARDS: SECONDS:ACTION:SERIAL after the manager opens
//   PREFIX_RECORD   a file that gets every recorded line
//   PREFIX_CALL_US  how long every write call takes, in microseconds
#pragma once

#include "devices/virtual_description.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace devices::fake {

class FakeLibrary {
public:
    explicit FakeLibrary(const std::string& prefix)
    {
        if (const char* boards = std::getenv((prefix + "_BOARDS").c_str())) {
            scriptedBoards = parseDescription(boards).boards;
            if (const char* script = std::getenv((prefix + "_EVENTS").c_str()))
                events = script;
        }
        if (const char* path = std::getenv((prefix + "_RECORD").c_str()))
            record.open(path, std::ios::out | std::ios::trunc);
        if (const char* us = std::getenv((prefix + "_CALL_US").c_str()))
            callMicros = std::atoi(us);
        m_worker = std::thread([this] { loop(); });
    }
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;
    // A stand-in stops the thread first thing in its own destructor: its tasks reach its boards.
    ~FakeLibrary() { stop(); }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_worker.joinable())
            m_worker.join();
    }

    // Runs `run` on the library's thread, `afterSeconds` from now; tasks due together run in the
    // order they were scheduled.
    void schedule(double afterSeconds, std::function<void()> run)
    {
        {
            std::lock_guard lock(mutex);
            m_tasks.push_back({std::chrono::steady_clock::now() +
                                   std::chrono::microseconds(static_cast<std::int64_t>(afterSeconds * 1e6)),
                               m_taskOrder++, std::move(run)});
        }
        m_wake.notify_all();
    }

    // With `mutex` held: one line in the calls and in the record file.
    void note(const std::string& line)
    {
        calls.push_back(line);
        if (record.is_open()) {
            record << line << '\n';
            record.flush();
        }
    }

    // Before a write call takes `mutex`: as long as a USB round trip.
    void waitLikeUsb() const
    {
        if (const int us = callMicros.load(); us > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(us));
    }

    // With `mutex` held: what every write to the board gives now (0 unless told to fail).
    int writeCode(std::int32_t serial) const
    {
        const auto failing = m_failWrites.find(serial);
        return failing != m_failWrites.end() ? failing->second : 0;
    }

    // With `mutex` held: records one write call, CALL SERIAL INDEX VALUE, with " !CODE" when it
    // failed and " @library-thread" when it was made on the library's own thread; gives `code`.
    int recordWrite(const char* call, std::int32_t serial, int index, const std::string& value, int code)
    {
        std::string line = std::string(call) + " " + std::to_string(serial) + " " + std::to_string(index) + " " + value;
        if (code != 0)
            line += " !" + std::to_string(code);
        if (std::this_thread::get_id() == m_workerId)
            line += " @library-thread";
        note(line);
        return code;
    }

    // ---- For the stand-in's test controls ----

    // Every write to the board gives `code` from now on (0: they work again).
    void failWrites(std::int32_t serial, int code)
    {
        std::lock_guard lock(mutex);
        if (code == 0)
            m_failWrites.erase(serial);
        else
            m_failWrites[serial] = code;
    }

    // The recorded calls, one per line, into `buffer` when it is large enough (then forgotten);
    // gives the size the text needs.
    std::size_t takeCalls(char* buffer, std::size_t size)
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const std::string& c : calls)
            all += c + "\n";
        if (!buffer || size <= all.size())
            return all.size() + 1;
        std::memcpy(buffer, all.c_str(), all.size() + 1);
        calls.clear();
        return all.size() + 1;
    }

    std::mutex mutex;  // every field below, and the stand-in's own
    // Held while a handler runs, so a close waits for a handler of its handle that is running.
    std::recursive_mutex callbacks;
    std::vector<std::string> calls;
    std::atomic<int> callMicros{0};
    std::ofstream record;
    std::string events;
    std::vector<BoardSpec> scriptedBoards;  // PREFIX_BOARDS

private:
    struct Task {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        std::function<void()> run;
    };

    void loop()
    {
        std::unique_lock lock(mutex);
        m_workerId = std::this_thread::get_id();
        while (!m_stopping) {
            if (m_tasks.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto next = std::min_element(m_tasks.begin(), m_tasks.end(), [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (const auto due = next->due; due > std::chrono::steady_clock::now()) {
                m_wake.wait_until(lock, due);  // a copy: the list may grow while this waits
                continue;
            }
            std::function<void()> run = std::move(next->run);
            m_tasks.erase(next);
            lock.unlock();
            run();
            lock.lock();
        }
    }

    std::condition_variable m_wake;
    std::vector<Task> m_tasks;
    std::uint64_t m_taskOrder = 0;
    std::map<std::int32_t, int> m_failWrites;
    std::thread::id m_workerId;
    bool m_stopping = false;
    std::thread m_worker;
};

// What every handle of a stand-in keeps: a handle the program opened (by serial, or the first
// that matches), or one the manager lends to its attach handler (listing).
template <typename Board, typename AttachHandler, typename ErrorHandler>
struct FakeHandle {
    bool listing = false;
    std::int32_t wantSerial = -1;
    bool open = false;
    bool attached = false;
    const Board* matched = nullptr;  // opened: the board it attached to
    AttachHandler onAttach = nullptr;
    void* attachCtx = nullptr;
    AttachHandler onDetach = nullptr;
    void* detachCtx = nullptr;
    ErrorHandler onError = nullptr;
    void* errorCtx = nullptr;
};

template <typename AttachHandler>
struct FakeManager {
    AttachHandler onAttach = nullptr;
    void* attachCtx = nullptr;
    bool open = false;
};

// The boards, handles and managers of a stand-in, and what it does with them whatever its
// vendor's calls look like. `Derived` gives
//   static bool matches(const Handle&, const Board&)   an opened handle would attach to the board
//   void list(Manager*, const Board&)                   the manager's attach handler for the board
// and the types give Board::serial and ::present, Manager::open, and Handle::listing, ::open,
// ::attached, ::matched (the board an opened handle attached to), ::onAttach/attachCtx,
// ::onDetach/detachCtx and ::onError/errorCtx.
template <typename Derived, typename Board, typename Handle, typename Manager>
class FakeBoards : public FakeLibrary {
public:
    using FakeLibrary::FakeLibrary;

    // With `mutex` held.
    Board* boardOf(std::int32_t serial)
    {
        for (Board& b : boards)
            if (b.serial == serial)
                return &b;
        return nullptr;
    }

    // A new handle the program holds from now on.
    int addHandle(Handle* h, void** out)
    {
        std::lock_guard lock(mutex);
        handles.insert(h);
        *out = h;
        return 0;
    }
    // A handle the program gives back; false when it holds no such handle.
    bool dropHandle(Handle* h)
    {
        std::lock_guard cb(callbacks);
        std::lock_guard lock(mutex);
        if (!handles.erase(h))
            return false;
        delete h;
        return true;
    }
    int addManager(void** out)
    {
        auto* m = new Manager;
        std::lock_guard lock(mutex);
        managers.insert(m);
        *out = m;
        return 0;
    }
    bool dropManager(Manager* m)
    {
        std::lock_guard cb(callbacks);
        std::lock_guard lock(mutex);
        if (!managers.erase(m))
            return false;
        delete m;
        return true;
    }
    // Sets the manager's attach handler; false when there is no such manager.
    template <typename Handler>
    bool setManagerAttach(Manager* m, Handler fn, void* ctx)
    {
        std::lock_guard lock(mutex);
        if (!managers.count(m))
            return false;
        m->onAttach = fn;
        m->attachCtx = ctx;
        return true;
    }
    // A manager opens: every board present is listed to it soon, and the scripted timeline
    // starts, once, from the first manager's open (`specOf` gives a board's description for it;
    // a scripted error has `errorCode`). False when there is no such manager.
    template <typename SpecOf>
    bool openManager(Manager* m, SpecOf&& specOf, int errorCode)
    {
        std::vector<BoardSpec> specs;
        std::string script;
        {
            std::lock_guard lock(mutex);
            if (!managers.count(m))
                return false;
            m->open = true;
            script.swap(events);
            for (const Board& b : boards)
                specs.push_back(specOf(b));
        }
        listPresentSoon(m);
        if (!script.empty())
            for (const TimelineEvent& e : parseTimeline(script, specs).events)
                schedule(e.seconds, [this, e, errorCode] {
                    if (e.action == DeviceAction::Error)
                        failBoard(e.serial, errorCode, "Fake board error");
                    else
                        plug(e.serial, e.action == DeviceAction::Attach);
                });
        return true;
    }
    // Waits for a handler that runs; false when there is no such manager.
    bool closeManager(Manager* m)
    {
        std::lock_guard cb(callbacks);
        std::lock_guard lock(mutex);
        if (!managers.count(m))
            return false;
        m->open = false;
        return true;
    }
    // Soon after a manager opens: every board present is listed to it.
    void listPresentSoon(Manager* m)
    {
        schedule(0.002, [this, m] {
            std::vector<const Board*> present;
            {
                std::lock_guard lock(mutex);
                for (const Board& b : boards)
                    if (b.present)
                        present.push_back(&b);
            }
            for (const Board* b : present)
                derived().list(m, *b);
        });
    }
    // Lends `listing` to the manager's attach handler for the length of `call(handler, ctx)`;
    // false when the manager is closed or the board away.
    template <typename Call>
    bool lend(Manager* m, const Board& board, Handle& listing, Call&& call)
    {
        std::lock_guard cb(callbacks);
        decltype(m->onAttach) fn = nullptr;
        void* ctx = nullptr;
        {
            std::lock_guard lock(mutex);
            if (!managers.count(m) || !m->open || !board.present)
                return false;
            fn = m->onAttach;
            ctx = m->attachCtx;
            handles.insert(&listing);
        }
        if (fn)
            call(fn, ctx);
        std::lock_guard lock(mutex);
        handles.erase(&listing);
        return true;
    }

    // A stand-in's codes for a handle it does not hold (or a listing one), a handle of another
    // kind than the call's, and one that is not attached.
    struct WriteCodes {
        int invalid;
        int wrongKind;
        int notAttached;
    };
    // One write call: waits as long as a USB round trip, checks the handle (`isKind(handle)`),
    // then gives the board's failing code or else `check(handle)`, and records the call with
    // `indexOf(handle)` and `value`.
    template <typename IsKind, typename IndexOf, typename Check>
    int write(void* handle, const WriteCodes& codes, IsKind&& isKind, const char* call, IndexOf&& indexOf,
              const std::string& value, Check&& check)
    {
        waitLikeUsb();
        std::lock_guard lock(mutex);
        auto* h = static_cast<Handle*>(handle);
        if (!handles.count(h) || h->listing)
            return codes.invalid;
        if (!isKind(*h))
            return codes.wrongKind;
        if (!h->open || !h->attached || !h->matched)
            return codes.notAttached;
        int code = writeCode(h->matched->serial);
        if (code == 0)
            code = check(*h);
        return recordWrite(call, h->matched->serial, indexOf(*h), value, code);
    }

    // On the library's thread: an opened handle attaches to a board it matches, or detaches.
    void run(Handle* h, bool attach)
    {
        std::lock_guard cb(callbacks);
        decltype(h->onAttach) fn = nullptr;
        void* ctx = nullptr;
        {
            std::lock_guard lock(mutex);
            if (!handles.count(h) || !h->open || h->attached == attach)
                return;
            if (attach) {
                const Board* found = nullptr;
                for (const Board& b : boards)
                    if (Derived::matches(*h, b))
                        found = &b;
                if (!found)
                    return;
                h->matched = found;
            }
            h->attached = attach;
            fn = attach ? h->onAttach : h->onDetach;
            ctx = attach ? h->attachCtx : h->detachCtx;
        }
        if (fn)
            fn(h, ctx);
    }

    // On the library's thread: the board goes away or comes back, its handles told.
    void plug(std::int32_t serial, bool present)
    {
        std::vector<Manager*> listeners;
        std::vector<Handle*> opened;
        Board* board = nullptr;
        {
            std::lock_guard lock(mutex);
            board = boardOf(serial);
            if (!board || board->present == present)
                return;
            board->present = present;
            // In the record too, so a reader can tell the writes before an unplug from those after.
            note(std::string(present ? "plug " : "unplug ") + std::to_string(serial));
            listeners.assign(managers.begin(), managers.end());
            for (Handle* h : handles)
                if (!h->listing && h->open && (present ? Derived::matches(*h, *board) : h->matched == board))
                    opened.push_back(h);
        }
        if (present)
            for (Manager* m : listeners)
                derived().list(m, *board);
        for (Handle* h : opened)
            run(h, present);
    }

    // On the library's thread: the error handler of the board's first attached handle.
    void failBoard(std::int32_t serial, int code, const std::string& text)
    {
        std::lock_guard cb(callbacks);
        decltype(Handle::onError) fn = nullptr;
        void* ctx = nullptr;
        Handle* target = nullptr;
        {
            std::lock_guard lock(mutex);
            for (Handle* h : handles)
                if (!h->listing && h->attached && h->matched && h->matched->serial == serial && h->onError) {
                    target = h;
                    fn = h->onError;
                    ctx = h->errorCtx;
                    break;
                }
        }
        if (fn)
            fn(target, ctx, code, text.c_str());
    }

    // ---- For the stand-in's test controls ----

    // Replaces the boards (a --devices description); they are present, nothing is scripted.
    template <typename Make>
    int setBoards(const char* description, Make&& makeBoard, int invalid)
    {
        const DescriptionResult d = parseDescription(description ? description : "");
        if (!d.ok())
            return invalid;
        std::lock_guard lock(mutex);
        boards.clear();
        for (const BoardSpec& spec : d.boards)
            boards.push_back(makeBoard(spec));
        return 0;
    }
    // Unplugs or plugs in a board, or fails it; the handlers run on the library's thread, soon.
    void plugSoon(std::int32_t serial, bool present)
    {
        schedule(0.0, [this, serial, present] { plug(serial, present); });
    }
    void failSoon(std::int32_t serial, int code, const char* description)
    {
        std::string text = description ? description : "";
        schedule(0.0, [this, serial, code, text] { failBoard(serial, code, text); });
    }
    // Handles opened and not closed: what a program still holds.
    int openHandles()
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(
            std::count_if(handles.begin(), handles.end(), [](const Handle* h) { return !h->listing && h->open; }));
    }

    std::vector<Board> boards;
    std::set<Handle*> handles;
    std::set<Manager*> managers;

private:
    Derived& derived() { return static_cast<Derived&>(*this); }
};

// A number as the record writes it.
inline std::string recordedNumber(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace devices::fake

// The test controls every stand-in exports (inside its extern "C"), named PREFIX_setBoards and so
// on, over its fake() and makeBoard(); INVALID is its code for a bad argument.
#define DEVICES_FAKE_TEST_CONTROLS(PREFIX, INVALID)                                                           \
    int PREFIX##_setBoards(const char* description) { return fake().setBoards(description, makeBoard, INVALID); } \
    void PREFIX##_plug(std::int32_t serial, int present) { fake().plugSoon(serial, present != 0); }           \
    void PREFIX##_error(std::int32_t serial, int code, const char* description)                               \
    {                                                                                                         \
        fake().failSoon(serial, code, description);                                                           \
    }                                                                                                         \
    void PREFIX##_failWrites(std::int32_t serial, int code) { fake().failWrites(serial, code); }              \
    void PREFIX##_setCallMicros(int micros) { fake().callMicros = micros; }                                   \
    std::size_t PREFIX##_takeCalls(char* buffer, std::size_t size) { return fake().takeCalls(buffer, size); } \
    int PREFIX##_openHandles() { return fake().openHandles(); }
