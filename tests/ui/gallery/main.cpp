#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)

// Shows the gallery; with --screenshot FILE it saves the window to FILE once the
// toast has slid in and exits, failing when the window could not be built or
// any QML warning was printed.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window to <file> and exit."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    parser.process(app);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    int warnings = 0;
    QObject::connect(
        &engine, &QQmlEngine::warnings, &app,
        [&warnings](const QList<QQmlError>& list) { warnings += static_cast<int>(list.size()); });
    engine.load(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr || !parser.isSet(screenshot)) {
        return window == nullptr ? 1 : app.exec();
    }

    const QString path = parser.value(screenshot);
    int status = 1;
    QTimer::singleShot(1500, &app, [&] {
        const QImage image = window->grabWindow();
        if (!image.isNull() && image.save(path) && warnings == 0) {
            status = 0;
        }
        if (warnings > 0) {
            std::fprintf(stderr, "gallery: %d QML warning(s)\n", warnings);
        }
        app.quit();
    });
    app.exec();
    return status;
}
