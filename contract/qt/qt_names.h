// The automation contract's names as QString, for the Qt code on both ends of the bus.
#pragma once

#include "contract/automation_contract.h"

#include <QString>

#include <string_view>

namespace automation {

// The contract's names are plain ASCII.
inline QString qtName(std::string_view name) { return QString::fromLatin1(name.data(), qsizetype(name.size())); }

// The bus name the server takes and the clients call: the ProgID.
inline QString serviceName() { return qtName(kServiceName); }

}  // namespace automation
