#include "tests/ui/screens/shellprobe.h"

#include <QPointer>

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
    service.start = [self](OnUdpFailedBlock, OnHttpFailedBlock, OnRecvTaskBlock, OnRecvNotifBlock,
                           OnShareTaskCreatedBlock) {
        if (self.isNull()) {
            return;
        }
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
    emit changed();
}

void ShellProbe::openUrl(const QUrl& url) {
    m_openedUrls.append(url.toString());
    emit changed();
}
