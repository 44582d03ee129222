/*
 * Tests that an AppContext starts and stops its core service and the display inhibition from the
 * main window's hooks, maps navigation tabs to QML screen files, and can be read from QML once
 * published as the shared instance. A Fixture builds the context over a CoreService whose start
 * and stop callbacks append to a shared Calls log, and over a LoggingInhibitor that logs each
 * inhibit and release. The start callback reaches the context through a pointer to the fixture's
 * raw pointer, which is set only after construction. This lets it check, at the moment of start,
 * that the main model already holds the context's own stacks. Each test builds its own Fixture, so
 * no log carries over.
 */
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>

#include "ui/kit/simplenavigationstack.h"
#include "ui/models/appcontext.h"
#include "ui/models/navigationpages.h"

// Q_IMPORT_QML_PLUGIN links the static kit and models plugins, so the engine in
// qmlSeesTheRegisteredContext can resolve `import Marlquin.Models`.
Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)
Q_IMPORT_QML_PLUGIN(Marlquin_ModelsPlugin)

namespace {

// What the window's hooks asked of the service and the desktop, in order.
struct Calls {
    QStringList log;
    // Written by the start callback. It is true only when, at that moment, both of the main
    // model's stacks are the very objects the context exposes.
    bool stacksSetAtStart = false;
};

class LoggingInhibitor : public SleepInhibitor {
public:
    explicit LoggingInhibitor(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    // Logs the request as "inhibit type/name" and always returns id 7, so the later "release 7" in
    // the log ties the release to this inhibit.
    std::optional<uint32_t> inhibit(const QString& type, const QString& name) override {
        m_calls->log.append(QStringLiteral("inhibit ") + type + u'/' + name);
        return 7;
    }
    void release(uint32_t id) override {
        m_calls->log.append(QStringLiteral("release ") + QString::number(id));
    }

private:
    std::shared_ptr<Calls> m_calls;
};

// An AppContext over recorders; `context` is what the start saw.
struct Fixture {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::unique_ptr<AppContext> context;

    Fixture() {
        CoreService service;
        std::shared_ptr<Calls> log = calls;
        // Points into this Fixture, so the Fixture must stay where it is for as long as the
        // context can call start.
        AppContext** self = &m_raw;
        // start must not run before m_raw is set below, after the constructor returns. The tests
        // only trigger it through mainWindowAppeared, which comes later.
        service.start = [log, self](auto&&...) {
            log->log.append(QStringLiteral("start"));
            const AppContext* app = *self;
            log->stacksSetAtStart = app->mainModel()->msgboxStack() == app->msgboxStack() &&
                                    app->mainModel()->navStack() == app->navStack();
        };
        service.stop = [log] { log->log.append(QStringLiteral("stop")); };
        context = std::make_unique<AppContext>(service, std::make_unique<LoggingInhibitor>(calls));
        m_raw = context.get();
    }

private:
    AppContext* m_raw = nullptr;
};

}  // namespace

class AppContextTest : public QObject {
    Q_OBJECT

private slots:
    void windowHooksStartAndStopTheServiceAndTheInhibition() {
        Fixture f;
        // Before the window appears, the main model has no message-box stack. mainWindowAppeared
        // hands the stacks over ahead of calling start, as stacksSetAtStart then shows.
        QVERIFY(f.context->mainModel()->msgboxStack() == nullptr);
        f.context->mainWindowAppeared();
        QVERIFY(f.calls->stacksSetAtStart);
        QVERIFY(f.context->isMainWindowShown());
        // A second appearance restarts the service; the display stays inhibited once.
        f.context->mainWindowAppeared();
        // Two disappearances in a row. The first releases id 7 and stops, and the second only
        // stops again: the expected log holds one release and two stops.
        f.context->mainWindowDisappeared();
        f.context->mainWindowDisappeared();
        QVERIFY(!f.context->isMainWindowShown());
        QCOMPARE(f.calls->log,
                 (QStringList{QStringLiteral("start"),
                              QStringLiteral("inhibit NoDisplaySleepAssertion/Processing task"),
                              QStringLiteral("start"), QStringLiteral("release 7"),
                              QStringLiteral("stop"), QStringLiteral("stop")}));
    }

    void tabsShowTheirPages_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("file");
        // These rows pin each tab to its exact screen file name, prefixed or not, as the context
        // builds it.
        QTest::newRow("home") << int(NavigationTab::Home) << QStringLiteral("MacOSHomeView.qml");
        QTest::newRow("devices") << int(NavigationTab::Devices)
                                 << QStringLiteral("MacOSDevicesView.qml");
        QTest::newRow("tasks") << int(NavigationTab::Tasks) << QStringLiteral("TasksView.qml");
        QTest::newRow("share") << int(NavigationTab::Share) << QStringLiteral("ShareView.qml");
    }

    void tabsShowTheirPages() {
        QFETCH(int, tab);
        QFETCH(QString, file);
        Fixture f;
        SimpleNavigationStack* nav = f.context->navStack();
        // Pushing Home and then the row's tab gives depth 2 even for the "home" row, so pushTab
        // stacks a repeat of the current tab.
        f.context->pushTab(NavigationTab::Home);
        f.context->pushTab(static_cast<NavigationTab::Tab>(tab));
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentTab(), QVariant(tab));
        // switchTab replaces the whole stack with a single page of the tab, so the depth drops
        // back to 1.
        f.context->switchTab(static_cast<NavigationTab::Tab>(tab));
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentTab(), QVariant(tab));
        // The prefix joined with the row's file, for example qrc:/Marlquin/Screens/TasksView.qml
        // for the "tasks" row.
        const QUrl expected(QStringLiteral("qrc:/Marlquin/Screens/") + file);
        QCOMPARE(nav->pages().front().view.toUrl(), expected);
        // Switching again builds a new page of the same tab.
        const QUuid first = nav->pages().front().id;
        f.context->switchTab(static_cast<NavigationTab::Tab>(tab));
        QVERIFY(nav->pages().front().id != first);
    }

    void qmlSeesTheRegisteredContext() {
        Fixture f;
        // Publishes this context as the `AppContext` QML reads. It is cleared at the end, before f
        // is destroyed, so the shared pointer never outlives the context.
        AppContext::setShared(f.context.get());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\nimport Marlquin.Models\nQtObject {\n"
            "    property QtObject nav: AppContext.navStack\n"
            "    property string help: AppContext.helpUrl\n"
            "    property string update: AppContext.updateCheckUrl\n"
            "    property string site: AppContext.siteUrl\n"
            "    property string name: AppContext.productDisplayName\n"
            "    property int tasks: NavigationTab.Tasks\n}\n",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("nav").value<QObject*>(), f.context->navStack());
        QCOMPARE(object->property("help").toString(),
                 QStringLiteral("https://marlquin.example/marlquin.html"));
        QCOMPARE(object->property("update").toString(),
                 QStringLiteral(
                     "https://marlquin.example/check_update.php?pid=quorvane_marlquin_win&ver=1"));
        QCOMPARE(object->property("site").toString(), QStringLiteral("https://marlquin.example"));
        QCOMPARE(object->property("name").toString(), QStringLiteral("Quorvane Marlquin"));
        // The QML enum value of NavigationTab.Tasks must match the C++ value, 2.
        QCOMPARE(object->property("tasks").toInt(), 2);
        // The created object goes first and the shared context is cleared after it, while f still
        // lives.
        object.reset();
        AppContext::setShared(nullptr);
    }
};

QTEST_MAIN(AppContextTest)
#include "appcontext_test.moc"
