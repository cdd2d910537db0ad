#include "station/window/message_box.h"
#include "testing/widget_app.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace station {
namespace {

// Shows `text` in a station message box and returns what its text label holds and how it takes it,
// closing the box once it is up.
struct Shown {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    bool seen = false;
};

Shown show(std::string_view text)
{
    Shown shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown.text = label->text();
            shown.format = label->textFormat();
            shown.seen = true;
        }
        box->accept();
    });
    MessageBoxSink sink;
    sink.showMessage("Mondrel", text);
    return shown;
}

TEST(MessageBoxSinkTest, TextIsShownAsItIsWithItsLineBreaks)
{
    suitetest::ensureWidgetApplication();
    // A configuration line or file name quoted in a message may read as markup.
    const struct {
        std::string_view text;
        const char* lines;
    } cases[] = {
        {"<b>Mondrel.cfg</b>\rline 3", "<b>Mondrel.cfg</b>\nline 3"},
        {"&lt;PTLED-1&gt; missing", "&lt;PTLED-1&gt; missing"},
        {"caf\xe9", "caf\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const Shown shown = show(c.text);
        ASSERT_TRUE(shown.seen) << "the box was shown";
        EXPECT_EQ(shown.text, QString::fromUtf8(c.lines));
        EXPECT_EQ(shown.format, Qt::PlainText) << "taken as it is, not guessed to be markup";
    }
}

}  // namespace
}  // namespace station
