// The station's message boxes: modal over the window, the station's CR line breaks shown as lines,
// 8-bit text read as Latin-1 and shown as it is (a text that reads as markup is not rendered).
#pragma once

#include "common/message_sink.h"

class QWidget;

namespace station {

class MessageBoxSink final : public common::MessageSink {
public:
    void setParent(QWidget* parent) { m_parent = parent; }
    void showMessage(std::string_view title, std::string_view text) override;

private:
    QWidget* m_parent = nullptr;
};

}  // namespace station
