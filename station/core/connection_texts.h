// The connection's texts: the states of the station's TCP socket as the event-driven socket control
// numbers them, with their texts, and the message line's and status panel's texts of the poll and
// the reception. Only kSocketConnected counts as connected.
#pragma once

#include <array>
#include <string_view>

namespace station {

enum SocketState : int {
    kSocketClosed = 0,
    kSocketOpen = 1,
    kSocketListening = 2,
    kSocketPending = 3,
    kSocketResolvingHost = 4,
    kSocketHostResolved = 5,
    kSocketConnecting = 6,
    kSocketConnected = 7,
    kSocketClosing = 8,
    kSocketError = 9,
};

inline constexpr std::array<std::string_view, 10> kSocketStateTexts{
    "Closed", "Open", "Listening", "Pending", "Resolving Host",
    "Host Resolved", "Connecting", "Connected", "Closing", "Error",
};

// The text of a state; empty for a number the control never reports.
inline constexpr std::string_view socketStateText(int state)
{
    return state >= 0 && state < static_cast<int>(kSocketStateTexts.size())
               ? kSocketStateTexts[static_cast<std::size_t>(state)]
               : std::string_view{};
}

// lblTCPIPMsg
inline constexpr std::string_view kMessageReceiving = "Receiving";
inline constexpr std::string_view kMessageSending = "Sending";
inline constexpr std::string_view kMessageNoConnection = "No Connection";
inline constexpr std::string_view kMessageFalconCheck = "Falcon Check";

// Status bar panel 2
inline constexpr std::string_view kStatusActive = "Tarvex";
inline constexpr std::string_view kStatusInactive = "Falcon Inactive";

}  // namespace station
