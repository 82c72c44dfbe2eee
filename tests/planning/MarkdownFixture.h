#pragma once

#include "testkit/WidgetTestKit.h"

#include <QBuffer>
#include <QColor>
#include <QFileDialog>
#include <QImage>
#include <QPainter>

// Shared by the markdown screens' tests.
namespace MarkdownFixture {

// A PNG of the given size: a coloured frame around a lighter field, so that a
// screenshot shows where the image is.
inline QByteArray pngImage(int width, int height, QColor color = QColor(0x3b, 0x82, 0xf6))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color.lighter(160));
    QPainter painter(&image);
    painter.setPen(QPen(color, 6));
    painter.drawRect(image.rect().adjusted(3, 3, -3, -3));
    painter.drawLine(image.rect().topLeft(), image.rect().bottomRight());
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Picks `path` in the open file dialog of that name, or cancels it when the
// path is empty.
inline bool answerFilePicker(const QString &dialogName, const QString &path)
{
    QDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = TestKit::openDialog(dialogName)) != nullptr; },
                         5000))
        return false;
    auto *picker = qobject_cast<QFileDialog *>(dialog);
    if (!picker)
        return false;
    if (path.isEmpty()) {
        picker->reject();
    } else {
        picker->selectFile(path);
        // What the dialog's Open button does.
        QMetaObject::invokeMethod(picker, "accept");
    }
    return true;
}

} // namespace MarkdownFixture
