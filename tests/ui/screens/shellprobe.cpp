/*
 * Stands in for the core service and the sleep inhibitor in the shell's QML tests: the callbacks
 * it hands out count service starts and stops and inhibit and release calls, and further methods
 * record opened URLs and folder picker answers, with changed emitted after each update. Every
 * callback holds the probe through a QPointer, so one that outlives the probe does nothing. reset
 * zeroes the counts between tests.
 */
#include "tests/ui/screens/shellprobe.h"

#include <QPointer>
#include <thread>

#include "ui/kit/toastcontroller.h"
#include "ui/models/appcontext.h"

class ProbeInhibitor : public SleepInhibitor {
public:
    explicit ProbeInhibitor(ShellProbe* probe) : m_probe(probe) {}

    std::optional<uint32_t> inhibit(const QString&, const QString&) override {
        if (m_probe.isNull()) {
            return std::nullopt;
        }
        ++m_probe->m_inhibitions;
        emit m_probe->changed();
        // The cookie is the running count, so the first inhibit returns 1.
        return static_cast<uint32_t>(m_probe->m_inhibitions);
    }
    void release(uint32_t) override {
        if (m_probe.isNull()) {
            return;
        }
        ++m_probe->m_releases;
        emit m_probe->changed();
    }

private:
    QPointer<ShellProbe> m_probe;
};

ShellProbe::ShellProbe(QObject* parent) : QObject(parent) {}

CoreService ShellProbe::coreService() {
    QPointer<ShellProbe> self(this);
    CoreService service;
    service.start = [self](OnUdpFailedBlock udpFailed, OnHttpFailedBlock, OnRecvTaskBlock,
                           OnRecvNotifBlock, OnShareTaskCreatedBlock) {
        if (self.isNull()) {
            return;
        }
        // Keeps the UDP failure block passed to start for reportUdpFailure.
        self->m_udpFailed = std::move(udpFailed);
        // On the first start only, records whether the shared context's main model already uses
        // the context's message box and navigation stacks.
        if (self->m_serviceStarts == 0) {
            const AppContext* context = AppContext::shared();
            self->m_stacksSetAtFirstStart =
                context != nullptr &&
                context->mainModel()->msgboxStack() == context->msgboxStack() &&
                context->mainModel()->navStack() == context->navStack();
        }
        ++self->m_serviceStarts;
        emit self->changed();
    };
    service.stop = [self] {
        if (self.isNull()) {
            return;
        }
        ++self->m_serviceStops;
        emit self->changed();
    };
    service.startTask = [](const std::string&, bool) {};
    return service;
}

std::unique_ptr<SleepInhibitor> ShellProbe::inhibitor() {
    return std::make_unique<ProbeInhibitor>(this);
}

void ShellProbe::reset() {
    m_serviceStarts = 0;
    m_serviceStops = 0;
    m_stacksSetAtFirstStart = false;
    m_inhibitions = 0;
    m_releases = 0;
    m_openedUrls.clear();
    m_folderAnswers.clear();
    emit changed();
}

void ShellProbe::reportUdpFailure(const QString& message) {
    if (!m_udpFailed) {
        return;
    }
    // The block runs on a separate thread and join waits for it, so it is called off the GUI
    // thread yet has returned before this method does.
    std::thread([block = m_udpFailed, text = message.toStdString()] { block(text); }).join();
}

void ShellProbe::toastFromCpp(const QString& message) {
    ToastController::shared()->show(message, 60);
}

void ShellProbe::askForFolder(const QString& title) {
    QPointer<ShellProbe> self(this);
    AppContext::shared()->folderPicker()->choose(title, [self](std::optional<QUrl> folder) {
        if (self.isNull()) {
            return;
        }
        // A dash stands for no folder chosen.
        self->m_folderAnswers.append(folder ? folder->toLocalFile() : QStringLiteral("-"));
        emit self->changed();
    });
}

void ShellProbe::openUrl(const QUrl& url) {
    m_openedUrls.append(url.toString());
    emit changed();
}
