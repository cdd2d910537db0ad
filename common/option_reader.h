// The one reading of a program's command line as options: "--name VALUE" or "--name=VALUE" for an
// option with a value, a plain "--name" for a switch. The program says which names it knows and
// what their values mean; the reader splits the arguments and words the errors of the form.
// Header only, so the Windows build of f4bridge needs nothing more.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& args) : m_args(args) {}

    // Moves to the next argument; false at the end or once an error is set.
    bool next()
    {
        if (!m_error.empty() || m_next >= m_args.size()) return false;
        m_argument = m_args[m_next++];
        m_name = m_argument;
        m_inline.reset();
        if (const auto eq = m_name.find('='); m_name.rfind("--", 0) == 0 && eq != std::string::npos) {
            m_inline = m_name.substr(eq + 1);
            m_name.resize(eq);
        }
        return true;
    }

    const std::string& argument() const { return m_argument; }  // as given: "--port=5"
    const std::string& name() const { return m_name; }          // without "=VALUE": "--port"

    // The option's value, after "=" or as the next argument; nullopt with the error "NAME needs a
    // value" (and " (SHOWN)" when the caller names the value) when there is none.
    std::optional<std::string> value(std::string_view shown = {})
    {
        if (m_inline) return std::exchange(m_inline, std::nullopt);
        if (m_next >= m_args.size()) {
            fail(m_name + " needs a value" + (shown.empty() ? std::string() : " (" + std::string(shown) + ")"));
            return std::nullopt;
        }
        return m_args[m_next++];
    }

    // A value that may be left out: after "=", or the next argument unless that one is an option
    // (starts with "-"); nullopt, and no error, when there is none.
    std::optional<std::string> optionalValue()
    {
        if (m_inline) return std::exchange(m_inline, std::nullopt);
        if (m_next < m_args.size() && (m_args[m_next].empty() || m_args[m_next].front() != '-'))
            return m_args[m_next++];
        return std::nullopt;
    }

    // Whether a value came after "=" (a switch given one is an error).
    bool hasInlineValue() const { return m_inline.has_value(); }

    // A switch: sets `target`; the error "NAME takes no value" when one came after "=".
    void flag(bool& target)
    {
        if (m_inline) fail(m_name + " takes no value");
        target = true;
    }

    // The first error ends the reading.
    void fail(std::string error)
    {
        if (m_error.empty()) m_error = std::move(error);
    }
    const std::string& error() const { return m_error; }

private:
    const std::vector<std::string>& m_args;
    std::size_t m_next = 0;
    std::string m_argument, m_name;
    std::optional<std::string> m_inline;
    std::string m_error;
};

}  // namespace common
