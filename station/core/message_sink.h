// Every modal message the station shows goes through the suite's one sink (common/message_sink.h),
// so the core never owns a window and tests can see what the user would have been told.
#pragma once

#include "common/message_sink.h"

namespace station {

using MessageSink = common::MessageSink;

}  // namespace station
