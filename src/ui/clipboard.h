#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The system clipboard for QML, which has none of its own: "Copy" on a history entry.
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Replaces the clipboard's text with `text`.
    Q_INVOKABLE void setText(const QString &text);
    // The clipboard's text now.
    Q_INVOKABLE QString text() const;
};
