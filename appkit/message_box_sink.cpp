/*
 * Shows a message and waits for the answer: exec() runs a nested event loop, so showMessage()
 * returns only after the box is closed.
 */
#include "appkit/message_box_sink.h"

#include "appkit/latin1.h"

#include <QMessageBox>

namespace appkit {

void MessageBoxSink::showMessage(std::string_view title, std::string_view text)
{
    QString body = latin1(text);
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, latin1(title), body, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace appkit
