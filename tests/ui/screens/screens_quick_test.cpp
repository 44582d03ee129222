#include <QtQuickTest/quicktest.h>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include "tests/ui/screens/shellprobe.h"
#include "tests/ui/support/deferreddeletes.h"
#include "ui/models/appcontext.h"
#include "ui/screens/appearance.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ScreensPlugin)

// The shell's components in an offscreen window, with the application's one
// AppContext over a probe instead of the core service and the desktop: no
// socket is opened, no page is really opened in a browser.
class ScreensQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        setUpAppearance();
        m_probe = new ShellProbe(this);
        m_context = new AppContext(m_probe->coreService(), m_probe->inhibitor(), this);
        AppContext::setShared(m_context);
        for (const QString& scheme : {QStringLiteral("https"), QStringLiteral("file")}) {
            QDesktopServices::setUrlHandler(scheme, m_probe, "openUrl");
        }
        qmlRegisterSingletonInstance("ShellTest", 1, 0, "ShellProbe", m_probe);
    }

    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

    void cleanupTestCase() {
        for (const QString& scheme : {QStringLiteral("https"), QStringLiteral("file")}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
        deleteDeferredObjects();
    }

private:
    ShellProbe* m_probe = nullptr;
    AppContext* m_context = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(screens_quick, ScreensQuickTestSetup)
#include "screens_quick_test.moc"
