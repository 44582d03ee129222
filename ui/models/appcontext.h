#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <memory>

#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/coreservice.h"
#include "ui/models/folderpicker.h"
#include "ui/models/mainmodel.h"
#include "ui/models/navigationtab.h"
#include "ui/models/powermanager.h"

class QJSEngine;
class QQmlEngine;

// The application's window-wide objects, as QML reaches them: the message-box
// stack, the navigation stack over NavigationTab, the main model and the
// folder panel, plus the power manager, the product's identity and links,
// and the window's appear and disappear hooks.
//
// main() (or a test) makes exactly one and registers it with setShared()
// before any QML is loaded; the QML singleton hands out that object.
class AppContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(MessageBoxStack* msgboxStack READ msgboxStack CONSTANT)
    Q_PROPERTY(SimpleNavigationStack* navStack READ navStack CONSTANT)
    Q_PROPERTY(MainModel* mainModel READ mainModel CONSTANT)
    Q_PROPERTY(FolderPicker* folderPicker READ folderPicker CONSTANT)
    Q_PROPERTY(QString productDisplayName READ productDisplayName CONSTANT)
    Q_PROPERTY(QString productVersion READ productVersion CONSTANT)
    Q_PROPERTY(int productVersionCode READ productVersionCode CONSTANT)
    Q_PROPERTY(QString productId READ productId CONSTANT)
    Q_PROPERTY(QString siteUrl READ siteUrl CONSTANT)
    Q_PROPERTY(QString helpUrl READ helpUrl CONSTANT)
    Q_PROPERTY(QString updateCheckUrl READ updateCheckUrl CONSTANT)

public:
    // `service` is CoreService::facade() in the application; the inhibitor
    // is the desktop's screen saver unless given. (Not default-constructible:
    // QML must take the registered object, never build one of its own.)
    explicit AppContext(CoreService service, std::unique_ptr<SleepInhibitor> inhibitor = {},
                        QObject* parent = nullptr);
    ~AppContext() override;

    // The object QML gets; null until one was registered.
    static AppContext* shared();
    static void setShared(AppContext* context);
    static AppContext* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    MessageBoxStack* msgboxStack() const { return m_msgboxStack; }
    SimpleNavigationStack* navStack() const { return m_navStack; }
    MainModel* mainModel() const { return m_mainModel; }
    FolderPicker* folderPicker() const { return m_folderPicker; }
    PowerManager& powerManager() { return *m_powerManager; }

    QString productDisplayName() const;
    QString productVersion() const;
    int productVersionCode() const;
    QString productId() const;
    QString siteUrl() const;
    QString helpUrl() const;
    QString updateCheckUrl() const;

    // The window content came on screen: the main model gets the two stacks
    // (and the folder panel), the core service starts (again) and the display
    // is kept awake.
    Q_INVOKABLE void mainWindowAppeared();
    // The window content went away: the display may sleep again and both
    // servers stop. The engine keeps running.
    Q_INVOKABLE void mainWindowDisappeared();
    bool isMainWindowShown() const { return m_mainWindowShown; }

    // Replaces the page stack by a new page of `tab`.
    Q_INVOKABLE void switchTab(NavigationTab::Tab tab);
    // Puts a new page of `tab` on top of the page stack.
    Q_INVOKABLE void pushTab(NavigationTab::Tab tab);
    // Opens a path or a web address with the desktop's default handler.
    Q_INVOKABLE void openUrl(const QString& text);

private:
    MessageBoxStack* m_msgboxStack = nullptr;
    SimpleNavigationStack* m_navStack = nullptr;
    MainModel* m_mainModel = nullptr;
    FolderPicker* m_folderPicker = nullptr;
    std::unique_ptr<PowerManager> m_powerManager;
    bool m_mainWindowShown = false;
};
