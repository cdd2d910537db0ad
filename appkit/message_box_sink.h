// Message boxes on the screen: modal over the program's window, with an OK button, carriage
// returns shown as line breaks, 8-bit text read as Latin-1 and shown as it is (a text that reads
// as markup, such as a file name or a configuration line holding "<" or "&", is not rendered).
#pragma once

#include "common/message_sink.h"

class QWidget;

namespace appkit {

class MessageBoxSink final : public common::MessageSink {
public:
    explicit MessageBoxSink(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    void showMessage(std::string_view title, std::string_view text) override;

private:
    QWidget* m_parent;
};

}  // namespace appkit
