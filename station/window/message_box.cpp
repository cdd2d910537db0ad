#include "message_box.h"

#include <QMessageBox>
#include <QString>

namespace station {

void MessageBoxSink::showMessage(std::string_view title, std::string_view text)
{
    QString body = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())), body,
                    QMessageBox::Ok, m_parent);
    // A file name or a line of the configuration may hold "<" or "&".
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace station
