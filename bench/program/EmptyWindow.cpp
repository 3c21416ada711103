// The floor under the terminal's start-up: a Qt Quick window with nothing in it, of the
// terminal's size, loaded through a QML engine as the terminal's window is. It prints the
// moment of its first frame as trelva-pdv does under TRELVA_STARTUP_TRACE, then quits.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\nimport QtQuick.Window\n"
        "Window { width: 1366; height: 768; visible: true }");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&app] {
            static bool reported = false;
            if (!reported) {
                reported = true;
                std::fprintf(stderr, "first-frame-epoch-ms %lld\n",
                             static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                QMetaObject::invokeMethod(&app, &QGuiApplication::quit, Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
    return app.exec();
}
