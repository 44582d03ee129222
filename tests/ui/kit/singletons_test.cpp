#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>

#include "ui/kit/scaledimagecache.h"
#include "ui/kit/theme.h"
#include "ui/kit/toastcontroller.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)

// C++ shows toasts, sets colours and asset folders on the shared objects; QML
// must draw from those very objects, in every engine.
class KitSingletonsTest : public QObject {
    Q_OBJECT

private slots:
    void qmlGetsTheSharedObjects() {
        for (int round = 0; round < 2; ++round) {
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            QQmlComponent component(&engine);
            component.setData(
                "import QtQml\nimport Marlquin.Kit\nQtObject {\n"
                "    property QtObject theme: Theme\n"
                "    property QtObject toast: ToastController\n"
                "    property QtObject images: ScaledImageCache\n}\n",
                QUrl());
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            QCOMPARE(object->property("theme").value<QObject*>(), Theme::shared());
            QCOMPARE(object->property("toast").value<QObject*>(), ToastController::shared());
            QCOMPARE(object->property("images").value<QObject*>(), ScaledImageCache::shared());
        }
        // The engines are gone; the shared objects are not.
        QVERIFY(Theme::shared()->bodyFont().pixelSize() > 0);
    }
};

QTEST_MAIN(KitSingletonsTest)
#include "singletons_test.moc"
