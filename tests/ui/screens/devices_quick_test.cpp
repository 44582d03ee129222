#include <QtQuickTest/quicktest.h>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>

#include "tests/support/datadirguard.h"
#include "tests/support/privatenetwork.h"
#include "tests/ui/screens/devicesprobe.h"
#include "tests/ui/screens/shellprobe.h"
#include "tests/ui/support/deferreddeletes.h"
#include "tests/ui/support/textsprobe.h"
#include "ui/models/appcontext.h"
#include "ui/screens/appearance.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ScreensPlugin)

// The devices pages and their forms in an offscreen window, with the
// application's one AppContext over a probe instead of the core service.
// Other devices are test servers on 127.0.0.1; the process runs in a network
// namespace of its own when it can and keeps its data in a fresh folder.
class DevicesQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        setUpAppearance();
        m_shell = new ShellProbe(this);
        m_devices = new DevicesProbe(this);
        m_context = new AppContext(m_shell->coreService(), m_shell->inhibitor(), this);
        AppContext::setShared(m_context);
        qmlRegisterSingletonInstance("ShellTest", 1, 0, "ShellProbe", m_shell);
        qmlRegisterSingletonInstance("ShellTest", 1, 0, "DevicesProbe", m_devices);
        qmlRegisterSingletonInstance("TextsTest", 1, 0, "Texts", new TextsProbe(this));
    }

    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

    void cleanupTestCase() { deleteDeferredObjects(); }

private:
    ShellProbe* m_shell = nullptr;
    DevicesProbe* m_devices = nullptr;
    AppContext* m_context = nullptr;
};

int main(int argc, char** argv) {
    // Before any thread starts; the pages' requests only go to 127.0.0.1.
    privatenetwork::enter();
    DataDirGuard dataDir;
    QTEST_SET_MAIN_SOURCE_PATH
    DevicesQuickTestSetup setup;
    return quick_test_main_with_setup(argc, argv, "devices_quick", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "devices_quick_test.moc"
