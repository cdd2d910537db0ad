// The broker's user name and password from the file named by --mqtt-credentials: the user name on
// the first line, the password on the second (left out: no password). The password is never part
// of an error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server::mqtt {

struct Credentials {
    std::string user;
    std::optional<std::string> password;
};

struct CredentialsResult {
    std::optional<Credentials> credentials;
    std::string error;  // one line naming the fault, not the file's content
};

CredentialsResult parseCredentials(std::string_view fileText);

// A file mode that lets users other than the owner read the file.
inline bool readableByOthers(unsigned mode) { return (mode & 0044u) != 0; }

}  // namespace server::mqtt
