// A station's stderr in two parts: its notes on the connection ("mondrel: No data: ...", one line
// per cause as it starts and ends) and everything else. Tests that want "nothing unexpected on
// stderr" look at the rest; tests of the notes look at the notes.
#pragma once

#include "station/core/connection_cause.h"

#include <QByteArray>
#include <QList>

namespace suitetest {

struct SplitStderr {
    QByteArray notes;  // the note lines, each without "mondrel: ", with its line feed
    QByteArray rest;
};

inline SplitStderr splitStationNotes(const QByteArray& err)
{
    static const QByteArray prefix("mondrel: ");
    SplitStderr split;
    qsizetype from = 0;
    while (from < err.size()) {
        qsizetype end = err.indexOf('\n', from);
        end = end < 0 ? err.size() : end + 1;
        const QByteArray line = err.mid(from, end - from);
        const QByteArray text = line.startsWith(prefix) ? line.mid(prefix.size()).chopped(line.endsWith('\n') ? 1 : 0)
                                                        : QByteArray();
        if (!text.isEmpty() && station::isCauseLine(std::string_view(text.constData(), std::size_t(text.size()))))
            split.notes += text + '\n';
        else
            split.rest += line;
        from = end;
    }
    return split;
}

}  // namespace suitetest
