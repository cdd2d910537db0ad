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

RefreshMachine::TickResult RefreshMachine::attach(fd::MemoryModel model)
{
    AreaError error;
    std::unique_ptr<platform::AreaView> view = m_source.open(m_areaName, error);
    if (!view) {
        switch (error.kind) {
        case AreaError::Kind::None:
        case AreaError::Kind::NotFound:
        // The simulator creates the area empty and sizes it next; an empty or unmappable area is
        // one that is not there yet.
        case AreaError::Kind::MapFailed:
            m_active = false;
            return result(Outcome::NotAttached);
        default: {
            TickResult r = result(Outcome::AttachError);
            r.description = error.description;
            r.source = "AttachSharedMemory";
            r.number = error.code;
            return r;
        }
        }
    }
    // An area shorter than the layout cannot be copied without reading past its end: it counts as
    // absent and the view is released at once.
    const std::size_t need = fd::modelInfo(model).areaSize;
    if (view->bytes().size() < need || view->currentSize() < need) {
        m_active = false;
        return result(Outcome::NotAttached);
    }
    m_view = std::move(view);
    m_active = true;
    return result(Outcome::Attached);
}

RefreshMachine::TickResult RefreshMachine::copy(fd::MemoryModel model)
{
    const fd::MemoryModelInfo& info = fd::modelInfo(model);
    const std::size_t need = info.areaSize;
    const std::size_t mapped = m_view->bytes().size();
    const std::size_t now = m_view->currentSize();
    if (mapped < need || now < need) {
        // The area shrank under the mapping, or the model asks for more than was mapped: reading
        // on would fault. Let go of it; the next tick attaches afresh.
        const std::size_t have = mapped < now ? mapped : now;
        m_view.reset();
        m_active = false;
        return refreshError("The shared memory area holds " + std::to_string(have) +
                            " bytes, fewer than the " + std::to_string(need) + " of " +
                            std::string(info.displayText));
    }
    auto& staging = m_staging[index(model)];
    std::array<std::uint8_t, fd::kMaxAreaSize> fresh;
    std::memcpy(fresh.data(), m_view->bytes().data(), need);
    TickResult r = result(Outcome::Copied);
    if (std::memcmp(fresh.data(), staging.data(), need) != 0) {
        if (fd::decodeArea(std::span<const std::uint8_t>(fresh.data(), need), model, m_raw[index(model)]))
            return refreshError("The shared memory area could not be decoded as " +
                                std::string(info.displayText));
        std::memcpy(staging.data(), fresh.data(), need);
        ++m_generation[index(model)];
        r.recordChanged = true;
    }
    return r;
}

RefreshMachine::TickResult RefreshMachine::refreshError(std::string description)
{
    ++m_errors;
    TickResult r = result(Outcome::RefreshError);
    r.description = std::move(description);
    return r;
}

void RefreshMachine::release()
{
    m_view.reset();
    m_stopped = true;
}

}  // namespace server
