#include <QtQuickTest/quicktest.h>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)

// The kit is a static module whose files live in the resources: the engine
// finds it under qrc:/.
class KitQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(kit_quick, KitQuickTestSetup)
#include "kit_quick_test.moc"
