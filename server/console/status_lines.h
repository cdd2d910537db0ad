// What the Linux server shows in its window, as lines on the console: listening, the simulator
// found or lost, the clients connected, notices and the end.
#pragma once

#include "server/core/server_core.h"

#include <functional>
#include <string>

namespace server::console {

class StatusLines final : public ServerObserver {
public:
    // `out` takes a line for stdout, `err` one for stderr (both without the line end).
    using Write = std::function<void(const std::string& line)>;

    StatusLines(const ServerCore& core, Write out, Write err)
        : m_core(core), m_out(std::move(out)), m_err(std::move(err)) {}

    // The first line: which area is waited for, in which layout, how often.
    std::string waitingLine() const;

    void hostChanged(const std::string& name, const std::string& address) override;
    void listening(const platform::SocketAddress& address) override;
    void refreshed(const RefreshMachine::TickResult& result, fd::MemoryModel model) override;
    void connectionCountChanged(int count) override;
    void notice(const std::string& text) override;
    void shutDown(int status) override;

private:
    const ServerCore& m_core;
    Write m_out;
    Write m_err;
    bool m_present = false;
    // The count is told at the next refresh tick, once however often it changed since: a burst of
    // connections costs one line, not one each.
    int m_count = 0;
    int m_told = 0;
};

}  // namespace server::console
