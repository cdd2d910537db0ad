/*
 * Does the disk work for the configuration: explains why a file cannot be read, reads and copies
 * whole files, and installs the example. Errors are returned as values or text through error codes
 * and stream states. Both ways of copying aim to leave a complete target or none.
 */
#include "station/model/config_files.h"

#include "platform/output_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace station {

namespace {
std::filesystem::path pathOf(std::string_view name) { return std::filesystem::path(std::string(name)); }
}  // namespace

std::string unreadableReason(std::string_view name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(pathOf(name), ec);
    // Tested before `ec`, which may be set for a missing file too and would give the vaguer
    // wording.
    if (status.type() == fs::file_type::not_found) return "no such file";
    if (ec) return "cannot be read: " + ec.message();
    if (fs::is_directory(status)) return "is a folder";
    // Must come before the open below, since opening a FIFO to read waits for a writer.
    if (!fs::is_regular_file(status)) return "is not a regular file";
    if (!std::ifstream(pathOf(name), std::ios::binary)) return "cannot be read: " + std::error_code(errno, std::generic_category()).message();
    return {};
}

bool WorkingDirectoryFileSystem::exists(std::string_view name) const
{
    std::error_code ec;
    return std::filesystem::is_regular_file(pathOf(name), ec);
}

bool WorkingDirectoryFileSystem::copyFile(std::string_view from, std::string_view to)
{
    // The copy appears whole or not at all: a half-written Mondrel.cfg would be found present on
    // the next start and never be upgraded again.
    const std::optional<std::string> bytes = readAll(from);
    std::string error;
    return bytes && platform::writeWholeFile(std::string(to), *bytes, error);
}

std::optional<std::string> WorkingDirectoryFileSystem::readAll(std::string_view name) const
{
    std::error_code ec;
    // On Linux a folder can be opened as a stream and fails only on reading, so it is ruled out
    // first.
    if (std::filesystem::is_directory(pathOf(name), ec)) return std::nullopt;
    std::ifstream in(pathOf(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool installFile(const std::string& from, const std::string& to, std::string& problem)
{
    namespace fs = std::filesystem;
    const fs::path target(to);
    // In the target's own folder, so the rename stays within one file system and replaces the
    // target in one step.
    const fs::path temporary = target.parent_path() / (target.filename().string() + ".new");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // Each step runs only while `ec` is clear, so the first failure is the one reported. A
    // leftover temporary file is overwritten.
    if (!ec) fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temporary, target, ec);
    if (!ec) return true;
    problem = ec.message();
    std::error_code ignored;
    // Folders made above stay.
    fs::remove(temporary, ignored);
    return false;
}

}  // namespace station
