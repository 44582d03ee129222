/*
 * Holds the window-wide objects QML reaches through the AppContext singleton, and wires them when
 * the window is shown or hidden. The constructor makes the message-box stack, navigation stack,
 * main model and folder picker as QObject children, and owns the power manager outright. A
 * process-wide QPointer, set by setShared, is the object the QML factory create hands out.
 * mainWindowAppeared gives the main model its stacks and picker, starts the core service and
 * blocks sleep; mainWindowDisappeared allows sleep and stops the service. The product getters
 * forward to the bridge and productlinks.
 */
#include "ui/models/appcontext.h"

#include <QJSEngine>
#include <QPointer>

#include "bridge/productinfo.h"
#include "ui/kit/messageboxstack.h"
#include "ui/kit/simplenavigationstack.h"
#include "ui/models/folderpicker.h"
#include "ui/models/mainmodel.h"
#include "ui/models/navigationpages.h"
#include "ui/models/openurl.h"
#include "ui/models/powermanager.h"
#include "ui/models/productlinks.h"

namespace {

QPointer<AppContext>& sharedContext() {
    // A function-local static; being a QPointer, it reads null once the registered context has
    // been destroyed.
    static QPointer<AppContext> context;
    return context;
}

}  // namespace

AppContext::AppContext(CoreService service, std::unique_ptr<SleepInhibitor> inhibitor,
                       QObject* parent)
    : QObject(parent),
      m_msgboxStack(new MessageBoxStack(this)),
      m_navStack(new SimpleNavigationStack(std::nullopt, this)),
      m_mainModel(new MainModel(std::move(service), this)),
      m_folderPicker(new FolderPicker(this)),
      m_powerManager(std::make_unique<PowerManager>(std::move(inhibitor))) {}

AppContext::~AppContext() = default;

AppContext* AppContext::shared() {
    return sharedContext().data();
}

void AppContext::setShared(AppContext* context) {
    sharedContext() = context;
}

// Both engine arguments are ignored: every engine gets the one registered object, or null if none
// was set.
AppContext* AppContext::create(QQmlEngine*, QJSEngine*) {
    AppContext* context = shared();
    if (context != nullptr) {
        // The object belongs to main() (or the test), never to an engine.
        QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    }
    return context;
}

QString AppContext::productDisplayName() const {
    return QString::fromStdString(::productDisplayName());
}

QString AppContext::productVersion() const {
    return QString::fromStdString(::productVersion());
}

int AppContext::productVersionCode() const {
    return ::productVersionCode();
}

QString AppContext::productId() const {
    return QString::fromStdString(::productId());
}

QString AppContext::siteUrl() const {
    return productlinks::siteUrl();
}

QString AppContext::helpUrl() const {
    return productlinks::helpUrl();
}

QString AppContext::updateCheckUrl() const {
    return productlinks::updateCheckUrl();
}

void AppContext::mainWindowAppeared() {
    m_mainWindowShown = true;
    // The stacks and picker are set before startCoreService, so the model already has them once
    // the service runs.
    m_mainModel->setMsgboxStack(m_msgboxStack);
    m_mainModel->setNavStack(m_navStack);
    m_mainModel->setFolderPicker(m_folderPicker);
    m_mainModel->startCoreService();
    // The first text names the assertion, the second gives its reason.
    m_powerManager->preventSleep(QStringLiteral("NoDisplaySleepAssertion"),
                                 QStringLiteral("Processing task"));
}

void AppContext::mainWindowDisappeared() {
    m_mainWindowShown = false;
    m_powerManager->allowSleep();
    m_mainModel->stopCoreService();
}

void AppContext::switchTab(NavigationTab::Tab tab) {
    navigationpages::switchTo(m_navStack, tab);
}

void AppContext::pushTab(NavigationTab::Tab tab) {
    navigationpages::push(m_navStack, tab);
}

void AppContext::openUrl(const QString& text) {
    ::openUrl(text);
}
