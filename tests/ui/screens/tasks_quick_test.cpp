#include <QtQuickTest/quicktest.h>
#include <QDesktopServices>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include "tests/ui/screens/taskscreensfixture.h"
#include "tests/ui/support/deferreddeletes.h"
#include "tests/ui/support/textsprobe.h"
#include "ui/models/appcontext.h"
#include "ui/screens/appearance.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ScreensPlugin)

// The share and task screens in an offscreen window over the real engine,
// with tasks and shares stored in a fresh data directory by each test. The
// core service is never started (the application context gets no service)
// and files are "opened" by a recorder.
class TaskScreensQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        setUpAppearance();
        m_fixture = new TaskScreensFixture(this);
        m_context = new AppContext(CoreService{}, nullptr, this);
        AppContext::setShared(m_context);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), m_fixture, "openUrl");
        qmlRegisterSingletonInstance("TaskScreensTest", 1, 0, "Fixture", m_fixture);
        qmlRegisterSingletonInstance("TextsTest", 1, 0, "Texts", new TextsProbe(this));
    }

    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        delete m_fixture;
        m_fixture = nullptr;
        deleteDeferredObjects();
    }

private:
    TaskScreensFixture* m_fixture = nullptr;
    AppContext* m_context = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(task_screens_quick, TaskScreensQuickTestSetup)
#include "tasks_quick_test.moc"
