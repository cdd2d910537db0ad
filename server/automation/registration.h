// Registration of the automation object with the session bus: the activation file that lets the bus
// start `tarvex` when a client asks for Tarvex.clsFlightData and none runs.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace automation {

inline constexpr char kRegServerOption[] = "--regserver";
inline constexpr char kUnregServerOption[] = "--unregserver";

// The user's session service directory: $XDG_DATA_HOME/dbus-1/services when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/dbus-1/services. Empty when neither can be resolved.
QString serviceDirectory(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// "Tarvex.clsFlightData.service"
QString activationFileName();

// The file's text: the bus name and an Exec line that starts `exec` with `args`, each quoted so
// that the bus's command-line parser gives them back unchanged. Nullopt (and `error`) for an
// argument the file cannot carry (a line break, a NUL) or a relative `exec`.
std::optional<QString> activationFileText(const QString& exec, const QStringList& args,
                                          QString* error = nullptr);

// Write or remove the activation file in `directory` (created as needed). 0 on success, else 1 with
// `error` set. Removing a file that is not there succeeds.
int writeActivationFile(const QString& directory, const QString& exec, const QStringList& args,
                        QString* error = nullptr);
int removeActivationFile(const QString& directory, QString* error = nullptr);
// The same in serviceDirectory().
int writeActivationFile(const QString& exec, const QStringList& args, QString* error = nullptr);
int removeActivationFile(QString* error = nullptr);

// The absolute path of the running program, without needing an application object (so
// --regserver can be handled before a window system is touched).
QString currentExecutable();

// The command-line side: `arguments` are the program's arguments without argv[0]. Nullopt when
// neither --regserver nor --unregserver is among them (the program starts normally); otherwise the
// exit code after writing (Exec = `exec` followed by every other argument, in order) or removing
// the file, with a line for the user in `message`.
std::optional<int> handleRegistrationOptions(const QStringList& arguments, const QString& exec,
                                             QString* message);

}  // namespace automation
