#include "connection_wiring.h"

namespace station {

ConnectionPieces installConnection(StationModel& model, ConnectionOptions options)
{
    auto* connection = new StationConnection(model, std::move(options.settings), &model);
    auto* poll = new PollCycle(model, *connection, &model);
    connection->setActivityCheck([poll] { poll->tmrTarvex_Timer(); });

    model.setControlHandler(Control::OptTcpIp, [connection](bool) { connection->optConnectType_Click(0); });
    model.setControlHandler(Control::OptDcom, [connection](bool) { connection->optConnectType_Click(1); });
    model.setControlHandler(Control::ChkNoScreenUpdate, [poll](bool checked) { poll->chkNoScreenUpdate_Click(checked); });

    model.shutdownSteps().set(ShutdownStep::CloseSockets, [connection] { connection->CloseSockets(); });
    model.shutdownSteps().set(ShutdownStep::ReleaseObject, [connection] { connection->releaseObject(); });

    poll->setReconnect(options.reconnectSeconds);
    return {connection, poll};
}

}  // namespace station
