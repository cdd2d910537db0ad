/*
 * Turns the server's observer calls into console lines, handed to one of two callbacks for stdout
 * and stderr. Refresh ticks compare the core's state with what was last told, so a steady state
 * writes nothing. The core is held by reference and must outlive this object.
 */
#include "status_lines.h"

namespace server::console {

namespace {
std::string layout(fd::MemoryModel model) { return std::string(fd::modelInfo(model).displayText); }
}  // namespace

std::string StatusLines::waitingLine() const
{
    return "waiting for the simulator: " + m_core.refresh().areaName() + " as " + layout(m_core.memoryModel()) +
           ", looked for every " + std::to_string(m_core.interval()) + " ms";
}

void StatusLines::hostChanged(const std::string& name, const std::string& address)
{
    // What the window's "Host ID" and "Host IP" show: where to point the station.
    m_out("host " + name + ", address " + address);
}

void StatusLines::listening(const platform::SocketAddress& address)
{
    // The same line as the Linux server's, which scripts wait for.
    m_out("Listening on " + addressText(address) + ':' + std::to_string(address.port));
}

void StatusLines::refreshed(const RefreshMachine::TickResult& result, fd::MemoryModel model)
{
    // Stands before the early return below, so a new count is told even when the simulator's state
    // is unchanged. A count that goes from 2 to 3 and back between ticks writes nothing.
    if (m_count != m_told) {
        m_told = m_count;
        m_out("clients connected: " + std::to_string(m_count));
    }
    // Presence comes from the core; the tick's result only chooses which reason a loss is given.
    const bool present = m_core.refresh().isAreaPresent();
    if (present == m_present) return;
    m_present = present;
    const std::string& area = m_core.refresh().areaName();
    if (present)
        m_out("simulator found: " + area + " attached as " + layout(model) + ", copied every " +
              std::to_string(m_core.interval()) + " ms");
    else if (result.outcome == RefreshMachine::Outcome::RefreshError)
        m_out("simulator lost: " + area + " could not be copied; looking for it again");
    else
        m_out("simulator lost: " + area + " is gone; its last values are served until it is back");
}

void StatusLines::connectionCountChanged(int count) { m_count = count; }

void StatusLines::notice(const std::string& text) { m_err("tarvex: " + text); }

// Goes to stdout even after an error; status 1 gives "stopped after an error (exit status 1)".
void StatusLines::shutDown(int status)
{
    m_out(status == 0 ? std::string("stopped") : "stopped after an error (exit status " + std::to_string(status) + ")");
}

}  // namespace server::console
