#include "server_options.h"

#include "common/error_text.h"
#include "server/core/port_text.h"

namespace server {

void readPort(common::OptionReader& read, std::string& portText, const std::string& value)
{
    const bool startsWithDigit = !value.empty() && value[0] >= '0' && value[0] <= '9';
    if (!startsWithDigit || !portFromText(value))
        read.fail("--port: " + common::quoted(value) + " does not give a port from 0 to 65535");
    else
        portText = value;
}

void readBind(common::OptionReader& read, std::string& bind, const std::string& value)
{
    if (value.empty()) read.fail("--bind needs an address");
    else bind = value;
}

}  // namespace server
