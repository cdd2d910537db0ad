#include "registration.h"

#include "object_core.h"

#include "contract/qt/qt_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace automation {

QString serviceDirectory(const QProcessEnvironment& env)
{
    const QString xdg = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg + QStringLiteral("/dbus-1/services"));
    const QString home = env.value(QStringLiteral("HOME"));
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
    return QDir::cleanPath(home + QStringLiteral("/.local/share/dbus-1/services"));
}

QString activationFileName()
{
    return serviceName() +
           QStringLiteral(".service");
}

namespace {

// Quoting for the two parsers an Exec line goes through: the service file reader first turns "\\"
// into "\", then a shell-like splitter honours quotes. An argument is left bare when harmless,
// single-quoted when it holds no single quote, else double-quoted with \ " $ ` escaped; every
// backslash is then doubled for the file reader.
QString quoted(const QString& arg)
{
    static const QString safe = QStringLiteral("_@%+=:,./-");
    bool bare = !arg.isEmpty();
    for (QChar c : arg)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !safe.contains(c)) bare = false;
    if (bare) return arg;
    QString q;
    if (!arg.contains(QLatin1Char('\''))) {
        q = QLatin1Char('\'') + arg + QLatin1Char('\'');
    } else {
        q = QLatin1Char('"');
        for (QChar c : arg) {
            if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') ||
                c == QLatin1Char('`'))
                q += QLatin1Char('\\');
            q += c;
        }
        q += QLatin1Char('"');
    }
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return q;
}

bool carriable(const QString& s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0) return false;
    return true;
}

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

}  // namespace

std::optional<QString> activationFileText(const QString& exec, const QStringList& args,
                                          QString* error)
{
    if (!QDir::isAbsolutePath(exec)) {
        setError(error, QStringLiteral("The program path must be absolute: %1").arg(exec));
        return std::nullopt;
    }
    QString line = quoted(exec);
    for (const QString& a : QStringList(exec) + args) {
        if (!carriable(a)) {
            setError(error, QStringLiteral("An activation file cannot carry this argument: %1")
                                .arg(QString(a).replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
            return std::nullopt;
        }
    }
    for (const QString& a : args) line += QLatin1Char(' ') + quoted(a);
    return QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n")
        .arg(serviceName(), line);
}

int writeActivationFile(const QString& directory, const QString& exec, const QStringList& args,
                        QString* error)
{
    const std::optional<QString> text = activationFileText(exec, args, error);
    if (!text) return 1;
    if (directory.isEmpty()) {
        setError(error, QStringLiteral("No service directory: neither XDG_DATA_HOME nor HOME is set"));
        return 1;
    }
    if (!QDir().mkpath(directory)) {
        setError(error, QStringLiteral("Cannot create %1").arg(directory));
        return 1;
    }
    QSaveFile file(QDir(directory).filePath(activationFileName()));
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return 1;
    }
    file.write(text->toUtf8());
    if (!file.commit()) {
        setError(error, file.errorString());
        return 1;
    }
    return 0;
}

int removeActivationFile(const QString& directory, QString* error)
{
    if (directory.isEmpty()) {
        setError(error, QStringLiteral("No service directory: neither XDG_DATA_HOME nor HOME is set"));
        return 1;
    }
    QFile file(QDir(directory).filePath(activationFileName()));
    if (!file.exists()) return 0;
    if (!file.remove()) {
        setError(error, file.errorString());
        return 1;
    }
    return 0;
}

int writeActivationFile(const QString& exec, const QStringList& args, QString* error)
{
    return writeActivationFile(serviceDirectory(), exec, args, error);
}

int removeActivationFile(QString* error)
{
    return removeActivationFile(serviceDirectory(), error);
}

QString currentExecutable()
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty()) return self;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

std::optional<int> handleRegistrationOptions(const QStringList& arguments, const QString& exec,
                                             QString* message)
{
    const bool reg = arguments.contains(QLatin1String(kRegServerOption));
    const bool unreg = arguments.contains(QLatin1String(kUnregServerOption));
    if (!reg && !unreg) return std::nullopt;
    if (reg && unreg) {
        if (message) *message = QStringLiteral("Give either --regserver or --unregserver, not both");
        return 2;
    }
    const QString dir = serviceDirectory();
    const QString path = QDir(dir).filePath(activationFileName());
    QString error;
    if (reg) {
        QStringList rest = arguments;
        rest.removeAll(QLatin1String(kRegServerOption));
        if (writeActivationFile(dir, exec, rest, &error) != 0) {
            if (message) *message = QStringLiteral("Registration failed: %1").arg(error);
            return 1;
        }
        if (message) *message = QStringLiteral("Registered %1 in %2").arg(activationFileName(), dir);
        return 0;
    }
    if (removeActivationFile(dir, &error) != 0) {
        if (message) *message = QStringLiteral("Unregistration failed: %1").arg(error);
        return 1;
    }
    if (message) *message = QStringLiteral("Removed %1").arg(path);
    return 0;
}

}  // namespace automation
