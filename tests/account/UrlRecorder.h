#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Records the URLs a page asks the desktop to open (installed as the URL
// handler for http and https, so no browser starts).
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};
