// Runs the panel and a screenshot script against it. One command per line:
//   settle                      wait until no work is in flight and the window has redrawn
//   wait MS                     let MS milliseconds pass (animations)
//   set NAME PROPERTY VALUE     set a property of the object whose objectName is NAME
//   call NAME METHOD [ARG…]     invoke a method or signal (e.g. "call adminSubmit clicked")
//   theme system|light|dark     choose the appearance
//   size WxH                    resize the window
//   grab FILE.png               write the window to FILE.png
//   key KEYS [COUNT]            press a key as the keyboard would, shortcuts included, COUNT times
//                               (e.g. "key Tab 3", "key Shift+F10", "key Ctrl+2")
//   expect NAME                 fail unless a visible object named NAME exists
//   until NAME PROPERTY VALUE   wait (at most 60 s) until that property of NAME reads VALUE
//                               (e.g. "until healthPill label Panel healthy")
//   page TYPE                   open a view of the Brevant module as a full page (SettingsScreen)
//   show TYPE                   lay a view of the module over the whole window (UpdateOverlay)
//   update PHASE PROGRESS [MESSAGE…]
//                               put the self-update in a state (phase: idle, checking, upToDate,
//                               downloading, applying, failed; progress 0 to 1)
//   open PATH                   open a view of the panel's QML module (e.g.
//                               Brevant/Reports/ReportsScreen.qml) as a full page above the rest
// Lines starting with # are comments. The panel's own options (--central-url) pass through.

#include "activity.h"
#include "process_end.h"
#include "screenshot.h"
#include "service_registry.h"
#include "startup.h"
#include "theme_controller.h"
#include "update_controller.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

#include "qml_plugins.h"

namespace {

QCoro::Task<void> sleepMs(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Waits until nothing is in flight and no progress indicator shows, for a quiet spell (at most
// 30 s).
QCoro::Task<bool> settle(QPointer<QQuickWindow> window) {
    int quiet = 0;
    for (int waited = 0; waited < 30000; waited += 50) {
        co_await sleepMs(50);
        if (!window)
            co_return false;
        quiet = Activity::pending() == 0 && !showsProgress(window) ? quiet + 50 : 0;
        if (quiet >= 600)
            co_return true;
    }
    co_return false;
}

bool isShown(QObject *object) {
    if (auto *item = qobject_cast<QQuickItem *>(object))
        return item->isVisible();
    const QVariant visible = object->property("visible");
    return !visible.isValid() || visible.toBool();
}

QObject *findNamed(QObject *root, const QString &name) {
    QList<QObject *> queue{root};
    QSet<QObject *> seen;
    QObject *hidden = nullptr;
    while (!queue.isEmpty()) {
        QObject *object = queue.takeFirst();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (object->objectName() == name) {
            if (isShown(object))
                return object;
            hidden = hidden ? hidden : object;
        }
        queue.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object))
            for (QQuickItem *child : item->childItems())
                queue.append(child);
        if (auto *window = qobject_cast<QQuickWindow *>(object))
            queue.append(window->contentItem());
    }
    return hidden;
}

QCoro::Task<int> runScript(QQuickWindow *window, QStringList lines) {
    int lineNo = 0;
    for (const QString &raw : lines) {
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString &command = words.first();
        auto fail = [&](const QString &why) {
            std::fprintf(stderr, "line %d (%s): %s\n", lineNo, qPrintable(line), qPrintable(why));
            return 1;
        };
        if (command == QLatin1String("settle")) {
            if (!co_await settle(window))
                co_return fail(QStringLiteral("did not settle"));
        } else if (command == QLatin1String("wait") && words.size() == 2) {
            co_await sleepMs(words[1].toInt());
        } else if (command == QLatin1String("size") && words.size() == 2) {
            const QStringList wh = words[1].split(QLatin1Char('x'));
            window->resize(wh.value(0).toInt(), wh.value(1).toInt());
            co_await sleepMs(200);
        } else if (command == QLatin1String("theme") && words.size() == 2) {
            const auto mode = words[1] == QLatin1String("dark")    ? ThemeController::Dark
                              : words[1] == QLatin1String("light") ? ThemeController::Light
                                                                   : ThemeController::System;
            ServiceRegistry::current()->get<ThemeController>()->setMode(mode);
            co_await sleepMs(400);
        } else if ((command == QLatin1String("set") && words.size() >= 3) ||
                   (command == QLatin1String("call") && words.size() >= 3) ||
                   (command == QLatin1String("expect") && words.size() == 2)) {
            QObject *target = findNamed(window, words[1]);
            if (!target || (command == QLatin1String("expect") && !isShown(target)))
                co_return fail(QStringLiteral("no visible object named %1").arg(words[1]));
            if (command == QLatin1String("set")) {
                const QString value = words.mid(3).join(QLatin1Char(' '));
                target->setProperty(words[2].toUtf8().constData(), value);
            } else if (command == QLatin1String("call")) {
                const QByteArray method = words[2].toUtf8();
                bool ok = false;
                if (words.size() == 3)
                    ok = QMetaObject::invokeMethod(target, method.constData());
                else
                    ok = QMetaObject::invokeMethod(
                        target, method.constData(),
                        Q_ARG(QVariant, QVariant(words.mid(3).join(QLatin1Char(' ')))));
                if (!ok)
                    co_return fail(QStringLiteral("cannot call %1").arg(words[2]));
            }
        } else if ((command == QLatin1String("page") || command == QLatin1String("show")) &&
                   words.size() == 2) {
            QQmlEngine *engine = qmlEngine(window);
            auto *component = new QQmlComponent(engine, window);
            component->setData("import QtQuick\nimport Brevant\n" + words[1].toUtf8() + " {}\n",
                               QUrl());
            if (!engine || !component->isReady())
                co_return fail(component->errorString());
            if (command == QLatin1String("page")) {
                QVariant page;
                if (!QMetaObject::invokeMethod(window, "openPage", Q_RETURN_ARG(QVariant, page),
                                               Q_ARG(QVariant, QVariant::fromValue(component)),
                                               Q_ARG(QVariant, QVariant())))
                    co_return fail(QStringLiteral("cannot open the page"));
            } else {
                auto *item = qobject_cast<QQuickItem *>(component->create());
                if (!item)
                    co_return fail(QStringLiteral("%1 is not a visual item").arg(words[1]));
                item->setParent(window);
                item->setParentItem(window->contentItem());
                item->setZ(1000);
                QQmlProperty(item, QStringLiteral("anchors.fill"))
                    .write(QVariant::fromValue(window->contentItem()));
            }
            co_await sleepMs(400);
        } else if (command == QLatin1String("update") && words.size() >= 3) {
            static const QStringList phases{"idle",        "checking", "upToDate",
                                            "downloading", "applying", "failed"};
            const qsizetype phase = phases.indexOf(words[1]);
            bool ok = false;
            const double progress = words[2].toDouble(&ok);
            if (phase < 0 || !ok)
                co_return fail(QStringLiteral("expected: update PHASE PROGRESS [MESSAGE]"));
            ServiceRegistry::current()->get<UpdateController>()->_setState(
                UpdateController::Phase(phase), progress, words.mid(3).join(QLatin1Char(' ')));
            co_await sleepMs(100);
        } else if (command == QLatin1String("open") && words.size() == 2) {
            QVariant page;
            const QUrl url(QStringLiteral("qrc:/qt/qml/") + words[1]);
            const bool ok =
                QMetaObject::invokeMethod(window, "openPage", Q_RETURN_ARG(QVariant, page),
                                          Q_ARG(QVariant, url), Q_ARG(QVariant, QVariantMap()));
            if (!ok || page.value<QObject *>() == nullptr)
                co_return fail(QStringLiteral("cannot open %1").arg(words[1]));
        } else if (command == QLatin1String("key") && (words.size() == 2 || words.size() == 3)) {
            const QKeySequence keys(words[1]);
            const int count = words.size() == 3 ? words[2].toInt() : 1;
            if (keys.isEmpty() || keys[0].key() == Qt::Key_unknown || count < 1)
                co_return fail(QStringLiteral("unknown key"));
            // Shortcuts go to the active window only (a bare X server has no window manager to
            // activate it).
            window->requestActivate();
            for (int i = 0; i < count; ++i) {
                // Through the window as a key press arrives: shortcuts first, then the focus.
                QTest::keyClick(window, keys[0].key(), keys[0].keyboardModifiers());
                co_await sleepMs(60);
            }
            co_await sleepMs(200);
            // Where the keys went, for whoever writes the script.
            QQuickItem *focus = window->activeFocusItem();
            std::fprintf(stderr, "line %d: focus on %s\n", lineNo,
                         focus ? qPrintable(QString::fromLatin1(focus->metaObject()->className()) +
                                            QLatin1Char(' ') + focus->objectName())
                               : "nothing");
        } else if (command == QLatin1String("grab") && words.size() == 2) {
            co_await sleepMs(100);
            const QImage image = window->grabWindow();
            QDir().mkpath(QFileInfo(words[1]).absolutePath());
            if (image.isNull() || !image.save(words[1], "PNG"))
                co_return fail(QStringLiteral("cannot write the picture"));
            std::printf("%s\n", qPrintable(QFileInfo(words[1]).absoluteFilePath()));
        } else if (command == QLatin1String("until") && words.size() >= 4) {
            const QString value = words.mid(3).join(QLatin1Char(' '));
            QPointer<QQuickWindow> guard(window);
            bool reached = false;
            for (int waited = 0; waited <= 60000 && guard; waited += 100) {
                QObject *target = findNamed(window, words[1]);
                if (target && target->property(words[2].toUtf8().constData()).toString() == value) {
                    reached = true;
                    break;
                }
                co_await sleepMs(100);
            }
            if (!reached)
                co_return fail(
                    QStringLiteral("%1.%2 never read \"%3\"").arg(words[1], words[2], value));
            co_await sleepMs(300);
        } else {
            co_return fail(QStringLiteral("unknown command"));
        }
    }
    co_return 0;
}

QCoro::Task<void> start(ServiceRegistry *registry, QQmlApplicationEngine *engine,
                        PanelOptions options, QStringList script) {
    QQuickWindow *window = co_await startPanel(registry, engine, options);
    if (!window) {
        QCoreApplication::exit(1);
        co_return;
    }
    const int status = co_await runScript(window, script);
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
    QStringList arguments;
    QString scriptPath;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--script") && i + 1 < argc)
            scriptPath = QString::fromLocal8Bit(argv[++i]);
        else
            arguments << arg;
    }
    QFile file(scriptPath);
    if (scriptPath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr,
                     "usage: brevant-screens --script FILE [--central-url URL] [--size WxH]\n");
        return 2;
    }
    const QStringList script = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const PanelOptions options =
        parsePanelOptions(arguments, QProcessEnvironment::systemEnvironment());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(options.error));
        return 2;
    }

    return endProcess(runGuiApplication(
        argc, argv, [&options, &script](ServiceRegistry *r, QQmlApplicationEngine *e) {
            return start(r, e, options, script);
        }));
}
