#include "server_options.h"

#include "common/error_text.h"
#include "common/whole_number.h"
#include "server/core/port_text.h"

namespace server {

void readPortOption(common::OptionReader& read, std::string& portText)
{
    const auto v = read.value();
    if (!v)
        return;
    const bool startsWithDigit = !v->empty() && (*v)[0] >= '0' && (*v)[0] <= '9';
    if (!startsWithDigit || !portFromText(*v))
        read.fail("--port: " + common::quoted(*v) + " does not give a port from 0 to 65535");
    else
        portText = *v;
}

void readModelOption(common::OptionReader& read, fd::MemoryModel& model)
{
    const auto v = read.value();
    if (!v)
        return;
    if (const auto m = fd::modelFromCode(*v))
        model = *m;
    else
        read.fail("--model: " + common::quoted(*v) + " is not one of OF, BMS2, AF");
}

void readIntervalOption(common::OptionReader& read, int& interval)
{
    const auto v = read.value();
    if (!v)
        return;
    const auto ms = common::parseWholeNumber<int>(*v);
    if (!ms || *ms < 1 || *ms > 500)
        read.fail("--interval: " + common::quoted(*v) + " is not a whole number of ms from 1 to 500");
    else
        interval = *ms;
}

void readBindOption(common::OptionReader& read, std::string& bind)
{
    const auto v = read.value();
    if (!v)
        return;
    if (v->empty())
        read.fail("--bind needs an address");
    else
        bind = *v;
}

}  // namespace server
