#include "copy_loop.h"

#include <algorithm>
#include <utility>

namespace bridge {

using platform::AreaError;

CopyLoop::CopyLoop(platform::AreaSource& source, platform::FrameTarget& target, LoopSettings settings)
    : m_source(source), m_target(target), m_settings(std::move(settings))
{
}

std::string CopyLoop::waitingMessage() const { return "waiting for " + m_settings.source; }

namespace {

// The bytes a view shows now: what was mapped, or less when the area shrank since.
std::size_t shownSize(const platform::AreaView& view)
{
    return std::min(view.bytes().size(), view.currentSize());
}

}  // namespace

int presenceEveryFor(int intervalMs) { return intervalMs >= 100 ? 1 : 100 / std::max(intervalMs, 1); }

CopyLoop::TickResult CopyLoop::tick()
{
    if (!m_view) return attach();
    TickResult r;
    // Whether the name still stands for this source costs a lookup (a fresh open where the
    // platform cannot tell): every presenceEvery ticks. The read itself is safe on every tick: a
    // source that shrank gives a short count.
    bool gone = false;
    if (++m_sinceCheck >= m_settings.presenceEvery) {
        m_sinceCheck = 0;
        switch (m_view->nameNow()) {
        case platform::AreaView::Name::Same: break;
        case platform::AreaView::Name::Unknown: gone = !follow(); break;
        case platform::AreaView::Name::Gone:
        case platform::AreaView::Name::Other: gone = true; break;
        }
    }
    if (!gone) gone = m_view->read(m_frame) < m_frame.size();
    if (gone) {
        m_view.reset();
        m_writeFailing = false;
        r.event = Event::SourceGone;
        r.messages.push_back({false, m_settings.source + " went away; " + m_settings.target +
                                         " keeps its last frame; " + waitingMessage()});
        return r;
    }
    r.event = Event::Copied;
    copy(r);
    return r;
}

CopyLoop::TickResult CopyLoop::attach()
{
    TickResult r;
    AreaError error;
    std::unique_ptr<platform::AreaView> view = m_source.open(m_settings.source, error);
    if (!view) {
        if (error.kind == AreaError::Kind::NotFound || error.kind == AreaError::Kind::None) {
            m_openProblem.clear();
            m_shortSize = SIZE_MAX;
            return r;
        }
        r.event = Event::OpenFailed;
        if (error.description != m_openProblem) {
            m_openProblem = error.description;
            r.messages.push_back({true, error.description + "; trying again"});
        }
        return r;
    }
    m_openProblem.clear();
    // A Windows mapping shows whole pages and nothing finer, so one shorter than the layout but in
    // the same last page passes here: the page's tail is copied as the zeros it reads as.
    const std::size_t have = shownSize(*view);
    const std::size_t need = m_settings.model ? fd::modelInfo(*m_settings.model).areaSize
                                              : std::min(have, kMaxFrameSize);
    if (need == 0 || have < need) {
        r.event = Event::SourceTooShort;
        if (have != m_shortSize) {
            m_shortSize = have;
            std::string text = m_settings.source + " holds " + std::to_string(have) + " bytes";
            if (m_settings.model)
                text += ", fewer than the " + std::to_string(need) + " of " +
                        std::string(fd::modelInfo(*m_settings.model).displayText);
            r.messages.push_back({true, text + "; waiting for it to grow"});
        }
        return r;  // the view is released: the next tick looks again
    }
    m_shortSize = SIZE_MAX;
    m_view = std::move(view);
    m_frame.assign(need, 0);
    m_sinceCheck = 0;
    if (m_view->read(m_frame) < m_frame.size()) {  // shrank since it was sized: look again next tick
        m_view.reset();
        r.event = Event::SourceTooShort;
        return r;
    }
    r.event = Event::Attached;
    r.messages.push_back({false, "attached to " + m_settings.source + ": copying " + std::to_string(need) +
                                     " bytes every " + std::to_string(m_settings.interval) + " ms to " +
                                     m_settings.target});
    copy(r);
    if (m_writeFailing) r.event = Event::WriteFailed;
    return r;
}

bool CopyLoop::follow()
{
    // The name may still stand for this source, for a new one (a simulator that restarted between
    // two looks) or for none, so it is opened afresh and copied from: this source or its successor,
    // never the old one's frozen last frame. A successor of another size has a frame of its own:
    // false, and it is attached again from the start, with its messages.
    AreaError error;
    std::unique_ptr<platform::AreaView> fresh = m_source.open(m_settings.source, error);
    if (!fresh) return error.kind != AreaError::Kind::NotFound && error.kind != AreaError::Kind::None;
    if (shownSize(*fresh) != shownSize(*m_view)) return false;
    m_view = std::move(fresh);
    return true;
}

void CopyLoop::copy(TickResult& r)
{
    const AreaError error = m_target.write(m_frame);
    if (error) {
        if (r.event == Event::Copied) r.event = Event::WriteFailed;
        if (!m_writeFailing)
            r.messages.push_back({true, error.description + "; trying again at every copy"});
        m_writeFailing = true;
        return;
    }
    ++m_written;
    if (m_writeFailing) {
        m_writeFailing = false;
        r.messages.push_back({false, "writing " + m_settings.target + " again"});
    }
}

}  // namespace bridge
