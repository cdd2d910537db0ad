// The names a caller resolves libnestwire's plain channels by, made from the same channels.def as
// the library's own exports and its export list, so a name can differ from the library's in no place.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace nestwire {

struct ChannelExports {
    std::string_view channel;     // RPM
    std::string_view value;       // RPMCallRet(v)
    std::string_view pigeonhole;  // RPMPHCallRet(p)
    std::string_view send;        // SendRPMPH()
};

inline constexpr ChannelExports kChannelExports[] = {
#define NESTWIRE_CHANNEL(name, scaling) {#name, #name "CallRet", #name "PHCallRet", "Send" #name "PH"},
#include "nestwire/channels.def"
#undef NESTWIRE_CHANNEL
};
inline constexpr std::size_t kChannelExportCount = std::size(kChannelExports);

// The channel's exports; a name the library does not have does not compile.
consteval const ChannelExports& channelExports(std::string_view channel)
{
    for (const ChannelExports& c : kChannelExports)
        if (c.channel == channel)
            return c;
    throw "no such channel in nestwire/channels.def";
}

}  // namespace nestwire
