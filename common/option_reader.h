// The one reading of a program's command line as options: "--name VALUE" or "--name=VALUE" for an
// option with a value, a plain "--name" for a switch. The program says which names it knows, in a
// table of rows (name, what value it takes, what the value means); the reader splits the arguments,
// finds each one's row and words the errors of the form. Pure C++, so the Windows builds use it too.
#pragma once

#include "common/error_text.h"
#include "common/whole_number.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

class OptionReader;

enum class OptionValue {
    None,      // a switch: "--name"
    Required,  // "--name VALUE" (or "--name=VALUE")
    Optional,  // "--name [VALUE]": the next argument unless that one is an option
};

inline constexpr unsigned kEveryScope = ~0u;

// One option of a program's table.
template <class Target>
struct OptionRow {
    std::string_view name;
    OptionValue value;
    std::string_view valueName;  // named in "needs a value (VALUE)" and shown by a help made from the rows
    std::string_view help;       // for a help made from the rows; empty where the program words its help
    // Stores the value ("" for a switch or a value left out) or fails with the reason.
    void (*apply)(OptionReader& read, Target& target, const std::string& value);
    std::string_view aliases = {};  // other names, separated by spaces: "-h /?"
    unsigned scope = kEveryScope;   // a program with modes (f4sim's commands): the bits of those taking it

    bool named(std::string_view argument) const
    {
        if (argument == name) return true;
        for (std::string_view rest = aliases; !rest.empty();) {
            const std::size_t space = rest.find(' ');
            if (rest.substr(0, space) == argument) return true;
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        return false;
    }
};

// A program's options as read from its command line.
template <class Options>
struct ParsedCommandLine {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

// The row of `rows` named `name` within `scope`, or nullptr.
template <class Rows>
auto findOption(const Rows& rows, std::string_view name, unsigned scope = kEveryScope) -> decltype(&*std::begin(rows))
{
    for (const auto& row : rows)
        if ((row.scope & scope) && row.named(name)) return &row;
    return nullptr;
}

// A row's apply for a switch: sets the member.
template <class Target, bool Target::*Field>
void setSwitch(OptionReader&, Target& target, const std::string&)
{
    target.*Field = true;
}

// A row's apply for a value taken as it is.
template <class Target, std::string Target::*Field>
void setText(OptionReader&, Target& target, const std::string& value)
{
    target.*Field = value;
}

// How a program's command line is written.
struct OptionForm {
    bool inlineValues = true;  // "--name=VALUE" too; off: an "=" is part of the argument
    std::string_view lead;     // put before "NAME needs a value" (f4sim says "option --rate needs a value")
    bool namesValue = true;    // "NAME needs a value (VALUE)" with the row's value name, if it has one
    unsigned scope = kEveryScope;  // the rows that count: those with a bit of this
};

class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& args, OptionForm form = {}) : m_args(args), m_form(form) {}

    // Reads every argument: one that a row of `tables` names, as that row says; any other goes to
    // `other(reader, target)`, which takes it or fails. The tables are searched in order.
    template <class Target, class Other, class... Tables>
    void readAll(Target& target, Other&& other, const Tables&... tables)
    {
        while (next())
            if (!(take(tables, target) || ...)) other(*this, target);
    }

    // Reads the argument the reader stands on when a row of `rows` names it: its value as the row
    // says, then the row's apply. False, with nothing read, for any other argument.
    template <class Rows, class Target>
    bool take(const Rows& rows, Target& target)
    {
        const auto* row = findOption(rows, m_name, m_form.scope);
        if (!row) return false;
        std::optional<std::string> v;
        switch (row->value) {
        case OptionValue::None:
            if (m_inline) fail(m_name + " takes no value");
            else v = std::string();
            break;
        case OptionValue::Required: v = value(m_form.namesValue ? row->valueName : std::string_view()); break;
        case OptionValue::Optional: v = optionalValue().value_or(std::string()); break;
        }
        if (v && m_error.empty()) row->apply(*this, target, *v);
        return true;
    }

    // Moves to the next argument; false at the end, after stop() or once an error is set.
    bool next()
    {
        if (!m_error.empty() || m_next >= m_args.size()) return false;
        m_argument = m_args[m_next++];
        m_name = m_argument;
        m_inline.reset();
        if (const auto eq = m_name.find('=');
            m_form.inlineValues && m_name.rfind("--", 0) == 0 && eq != std::string::npos) {
            m_inline = m_name.substr(eq + 1);
            m_name.resize(eq);
        }
        return true;
    }

    // Ends the reading without an error: the arguments left are not looked at.
    void stop() { m_next = m_args.size(); }

    const std::string& argument() const { return m_argument; }  // as given: "--port=5"
    const std::string& name() const { return m_name; }          // without "=VALUE": "--port"

    // The option's value, after "=" or as the next argument; nullopt with the error "NAME needs a
    // value" (and " (SHOWN)" when the caller names the value) when there is none.
    std::optional<std::string> value(std::string_view shown = {})
    {
        if (m_inline) return std::exchange(m_inline, std::nullopt);
        if (m_next >= m_args.size()) {
            fail(std::string(m_form.lead) + m_name + " needs a value" +
                 (shown.empty() ? std::string() : " (" + std::string(shown) + ")"));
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

    // The first error ends the reading.
    void fail(std::string error)
    {
        if (m_error.empty()) m_error = std::move(error);
    }
    const std::string& error() const { return m_error; }

    // The error 'NAME: "TEXT" is not WHAT' for a value the option cannot take.
    void refuse(std::string_view text, std::string_view what)
    {
        fail(m_name + ": " + quoted(text) + " is not " + std::string(what));
    }

    // A whole number from `lo` to `hi`; nullopt after refuse(text, what) for any other text.
    template <class Int>
    std::optional<Int> wholeNumber(std::string_view text, Int lo, Int hi, std::string_view what)
    {
        const std::optional<Int> n = parseWholeNumber<Int>(text);
        if (n && *n >= lo && *n <= hi) return n;
        refuse(text, what);
        return std::nullopt;
    }

    // The error 'unknown option "ARGUMENT" (see --help)' for an argument no row names.
    void refuseUnknown() { fail("unknown option " + quoted(m_argument) + " (see --help)"); }

private:
    const std::vector<std::string>& m_args;
    OptionForm m_form;
    std::size_t m_next = 0;
    std::string m_argument, m_name;
    std::optional<std::string> m_inline;
    std::string m_error;
};

}  // namespace common
