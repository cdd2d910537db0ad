// What a poll step reads from a configuration table's rows, made once per table revision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace station {

// Rows of T made from a table's first rows by the user's per-row function, kept until the table's
// revision moves, another table is passed, or its rows move or change in number. The table is
// compared by address, never followed: only copies of what was read are kept, so a table replaced
// between two polls is read afresh.
template <typename T>
class RowsPerRevision {
public:
    // The rows made by compileRow(table[i]) for i below `rows` (at most the table's size; none
    // without a table), made again only when the table is not the one of the last call.
    template <typename Table, typename Compile>
    std::vector<T>& compiled(const Table* table, std::uint64_t revision, std::size_t rows, Compile&& compileRow)
    {
        const std::size_t size = table ? table->size() : 0;
        const void* data = table ? static_cast<const void*>(table->data()) : nullptr;
        if (m_compiled && revision == m_revision && table == m_table && size == m_size && data == m_data)
            return m_rows;
        m_compiled = true;
        m_revision = revision;
        m_table = table;
        m_data = data;
        m_size = size;
        m_rows.clear();
        for (std::size_t i = 0; i < rows && i < size; ++i)
            m_rows.push_back(compileRow((*table)[i]));
        return m_rows;
    }

    // The next call makes every row again.
    void forget() { m_compiled = false; }

private:
    bool m_compiled = false;
    std::uint64_t m_revision = 0;
    const void* m_table = nullptr;  // compared, never followed
    const void* m_data = nullptr;   // compared, never followed
    std::size_t m_size = 0;
    std::vector<T> m_rows;
};

// A table's data rows: all but the last, empty one.
template <typename Table>
std::size_t dataRowsOf(const Table* table)
{
    return table && !table->empty() ? table->size() - 1 : 0;
}

}  // namespace station
