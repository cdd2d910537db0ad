#include "nestwire_library.h"

#include "station/outputs/epic_output.h"

#include <QCoreApplication>

#include <QDir>
#include <QFileInfo>


namespace station {

NestwireLibrary::NestwireLibrary(std::vector<std::string> candidates, std::vector<std::string> exports)
    : m_candidates(std::move(candidates)), m_exportNames(std::move(exports))
{
}

NestwireLibrary::~NestwireLibrary() = default;

std::vector<std::string> NestwireLibrary::defaultCandidates()
{
    std::vector<std::string> candidates;
    if (QCoreApplication::instance()) {
        const QDir bin(QCoreApplication::applicationDirPath());
        const QString file = QString::fromUtf8(kNestwireFileName.data(), kNestwireFileName.size());
        candidates.push_back(QDir::cleanPath(bin.filePath(QStringLiteral("../lib/") + file)).toStdString());
#ifdef SUITE_LIB_FROM_BIN
        const QString installed = QDir::cleanPath(bin.filePath(QStringLiteral(SUITE_LIB_FROM_BIN "/") + file));
        if (installed.toStdString() != candidates.front()) candidates.push_back(installed.toStdString());
#endif
        candidates.push_back(bin.filePath(file).toStdString());
    }
    candidates.emplace_back(kNestwireFileName);
    return candidates;
}

void NestwireLibrary::bind()
{
    m_tried = true;
    std::string reasons;
    for (const std::string& candidate : m_candidates) {
        // A path is only tried where a file is; the bare name is left to the loader's search.
        const QString name = QString::fromStdString(candidate);
        if (candidate.find('/') != std::string::npos && !QFileInfo::exists(name))
            continue;
        m_library.setFileName(name);
        if (m_library.load()) {
            m_path = candidate;
            break;
        }
        if (!reasons.empty())
            reasons += "; ";
        reasons += m_library.errorString().toStdString();
    }
    if (m_path.empty()) {
        m_failure = "cannot load " + std::string(kNestwireFileName) + (reasons.empty() ? "" : ": " + reasons);
        return;
    }
    for (const std::string& name : m_exportNames) {
        const QFunctionPointer f = m_library.resolve(name.c_str());
        if (!f) {
            m_failure = m_path + " has no export named " + name;
            m_exports.clear();
            return;
        }
        m_exports.emplace(name, f);
    }
    for (const std::string& name : nestwireExports()) {
        const auto it = m_exports.find(name);
        m_byId.push_back(it == m_exports.end() ? nullptr : it->second);
    }
    m_bound = true;
}

bool NestwireLibrary::bound()
{
    if (!m_tried)
        bind();
    return m_bound;
}

std::optional<std::int32_t> NestwireLibrary::invokeExport(std::size_t id, std::string_view name,
                                                          std::optional<std::int32_t> argument)
{
    if (!bound())
        return std::nullopt;
    if (id >= m_byId.size() || !m_byId[id])
        return invoke(name, argument);
    if (argument)
        return reinterpret_cast<std::int32_t (*)(std::int32_t)>(m_byId[id])(*argument);
    return reinterpret_cast<std::int32_t (*)()>(m_byId[id])();
}

std::optional<std::int32_t> NestwireLibrary::invoke(std::string_view name, std::optional<std::int32_t> argument)
{
    if (!bound())
        return std::nullopt;
    const auto it = m_exports.find(name);
    if (it == m_exports.end())
        return std::nullopt;
    if (argument)
        return reinterpret_cast<std::int32_t (*)(std::int32_t)>(it->second)(*argument);
    return reinterpret_cast<std::int32_t (*)()>(it->second)();
}

}  // namespace station
