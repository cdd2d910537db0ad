#include "refresh.h"

#include <cstring>
#include <span>
#include <utility>

namespace server {

using platform::AreaError;

RefreshMachine::RefreshMachine(platform::AreaSource& source, std::string areaName)
    : m_source(source), m_areaName(std::move(areaName))
{
}

RefreshMachine::TickResult RefreshMachine::tick(fd::MemoryModel model)
{
    if (m_stopped) return result(Outcome::Stopped);
    if (!m_active) return attach(model);
    return copy(model);
}

std::unique_ptr<platform::AreaView> RefreshMachine::open(fd::MemoryModel model, AreaError& error)
{
    std::unique_ptr<platform::AreaView> view = m_source.open(m_areaName, error);
    if (!view) return nullptr;
    // An area shorter than the layout cannot be copied without reading past its end: it counts as
    // absent and the view is released at once.
    const std::size_t need = fd::modelInfo(model).areaSize;
    if (view->bytes().size() < need || view->currentSize() < need) return nullptr;
    return view;
}

void RefreshMachine::noteShortage(TickResult& r, const std::string& what)
{
    if (m_shortageTold) return;
    m_shortageTold = true;
    r.notice = "no descriptor free to open the shared memory area (" + what + "); trying again at every tick";
}

namespace {
// What an area that could not be opened means for the refresh.
enum class OpenFailure { NotThere, Shortage, Error };
OpenFailure classify(const AreaError& error)
{
    switch (error.kind) {
    case AreaError::Kind::None:  // there but shorter than the layout
    case AreaError::Kind::NotFound:
    // The simulator creates the area empty and sizes it next; an empty or unmappable area is one
    // that is not there yet.
    case AreaError::Kind::MapFailed: return OpenFailure::NotThere;
    // Someone holds every descriptor (clients, most likely): nothing is wrong with the area, and a
    // later tick finds one free.
    case AreaError::Kind::OutOfDescriptors: return OpenFailure::Shortage;
    default: return OpenFailure::Error;
    }
}
}  // namespace

RefreshMachine::TickResult RefreshMachine::attach(fd::MemoryModel model)
{
    AreaError error;
    std::unique_ptr<platform::AreaView> view = open(model, error);
    if (!view) {
        TickResult r = result(Outcome::NotAttached);
        switch (classify(error)) {
        case OpenFailure::NotThere: break;
        case OpenFailure::Shortage: noteShortage(r, error.description); break;
        case OpenFailure::Error:
            r.outcome = Outcome::AttachError;
            r.description = error.description;
            r.source = "AttachSharedMemory";
            r.number = error.code;
            return r;
        }
        m_active = false;
        return r;
    }
    m_shortageTold = false;
    m_view = std::move(view);
    m_active = true;
    m_present = true;
    m_sinceReopen = 0;
    return result(Outcome::Attached);
}

void RefreshMachine::followRestart(fd::MemoryModel model, TickResult& r)
{
    // One lookup of the name per tick; only a name that now stands for another area, long enough
    // for the layout, costs more.
    std::size_t size = 0;
    const platform::AreaView::Name name = m_view->nameAndSize(size);
    if (name == platform::AreaView::Name::Unknown) {
        followByReopening(model, r);
        return;
    }
    m_present = name != platform::AreaView::Name::Gone;
    if (name != platform::AreaView::Name::Other || size < fd::modelInfo(model).areaSize) return;
    reopen(model, r);
}

void RefreshMachine::followByReopening(fd::MemoryModel model, TickResult& r)
{
    // Only a fresh open shows what the name stands for: this area, a new one or none. The fresh
    // view replaces the old one either way, so a restarted simulator's area is copied from then on.
    if (++m_sinceReopen < m_reopenEvery) return;
    m_sinceReopen = 0;
    reopen(model, r);
}

void RefreshMachine::reopen(fd::MemoryModel model, TickResult& r)
{
    AreaError error;
    std::unique_ptr<platform::AreaView> view = open(model, error);
    if (view) {
        m_view = std::move(view);
        m_present = true;
        m_shortageTold = false;
        m_reopenFailure.clear();
        return;
    }
    switch (classify(error)) {
    case OpenFailure::NotThere:
        // Gone, or made again and not yet sized: the old area is copied (frozen) meanwhile.
        m_present = error.kind != AreaError::Kind::NotFound;
        break;
    case OpenFailure::Shortage: noteShortage(r, error.description); break;
    case OpenFailure::Error:
        // The old area goes on being served; the new one is told about once.
        if (error.description != m_reopenFailure) {
            m_reopenFailure = error.description;
            r.notice = "the simulator's new shared memory area cannot be opened (" + error.description +
                       "); the old one is copied meanwhile";
        }
        break;
    }
}

RefreshMachine::TickResult RefreshMachine::copy(fd::MemoryModel model)
{
    TickResult r = result(Outcome::Copied);
    followRestart(model, r);
    const fd::MemoryModelInfo& info = fd::modelInfo(model);
    const std::size_t need = info.areaSize;
    const std::size_t mapped = m_view->bytes().size();
    auto& staging = m_staging[index(model)];
    std::array<std::uint8_t, fd::kMaxAreaSize> fresh;
    // Read, not copied from the mapping: an area that shrinks under us gives a short read here
    // where the mapping would fault.
    const std::size_t have = mapped < need ? mapped : m_view->read(std::span(fresh.data(), need));
    if (have < need) {
        // The area shrank, or the model asks for more than was mapped: let go of it; the next
        // tick attaches afresh.
        m_view.reset();
        m_active = false;
        m_present = false;
        TickResult e = refreshError("The shared memory area holds " + std::to_string(have) +
                                    " bytes, fewer than the " + std::to_string(need) + " of " +
                                    std::string(info.displayText));
        e.notice = std::move(r.notice);
        return e;
    }
    if (std::memcmp(fresh.data(), staging.data(), need) != 0) {
        if (fd::decodeArea(std::span<const std::uint8_t>(fresh.data(), need), model, m_raw[index(model)])) {
            TickResult e = refreshError("The shared memory area could not be decoded as " +
                                        std::string(info.displayText));
            e.notice = std::move(r.notice);
            return e;
        }
        std::memcpy(staging.data(), fresh.data(), need);
        ++m_generation[index(model)];
        r.recordChanged = true;
    }
    // A whole copy ends a spell of failures: the count is of failures in a row, so a server that
    // recovered from each (the simulator restarting with a smaller area, say) runs on.
    m_errors = 0;
    return r;
}

RefreshMachine::TickResult RefreshMachine::refreshError(std::string description)
{
    ++m_errors;
    TickResult r = result(Outcome::RefreshError);
    r.description = std::move(description);
    return r;
}

void RefreshMachine::setReopenEvery(int ticks) { m_reopenEvery = ticks < 1 ? 1 : ticks; }

void RefreshMachine::release()
{
    m_view.reset();
    m_present = false;
    m_stopped = true;
}

}  // namespace server
