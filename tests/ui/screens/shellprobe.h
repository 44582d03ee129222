#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "ui/models/coreservice.h"
#include "ui/models/sleepinhibitor.h"

// Stands in for the core service and the desktop in the shell's tests and
// records what the shell asked of them: service starts and stops (with what
// the main model had been given by then), display inhibitions, opened URLs.
class ShellProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(int serviceStarts READ serviceStarts NOTIFY changed)
    Q_PROPERTY(int serviceStops READ serviceStops NOTIFY changed)
    Q_PROPERTY(bool stacksSetAtFirstStart READ stacksSetAtFirstStart NOTIFY changed)
    Q_PROPERTY(int inhibitions READ inhibitions NOTIFY changed)
    Q_PROPERTY(int releases READ releases NOTIFY changed)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY changed)
    Q_PROPERTY(QStringList folderAnswers READ folderAnswers NOTIFY changed)

public:
    explicit ShellProbe(QObject* parent = nullptr);

    CoreService coreService();
    std::unique_ptr<SleepInhibitor> inhibitor();

    int serviceStarts() const { return m_serviceStarts; }
    int serviceStops() const { return m_serviceStops; }
    bool stacksSetAtFirstStart() const { return m_stacksSetAtFirstStart; }
    int inhibitions() const { return m_inhibitions; }
    int releases() const { return m_releases; }
    QStringList openedUrls() const { return m_openedUrls; }
    // What the folder panel answered to askForFolder(): a path, or "-" for a cancel.
    QStringList folderAnswers() const { return m_folderAnswers; }

    Q_INVOKABLE void reset();
    // As the core service would: a failed discovery start, from a thread of its own.
    Q_INVOKABLE void reportUdpFailure(const QString& message);
    // A toast shown from C++, as the models show theirs.
    Q_INVOKABLE void toastFromCpp(const QString& message);
    // Asks the window's folder panel, as a model does.
    Q_INVOKABLE void askForFolder(const QString& title);

public slots:
    // The desktop's URL handler in the tests.
    void openUrl(const QUrl& url);

signals:
    void changed();

private:
    friend class ProbeInhibitor;

    int m_serviceStarts = 0;
    int m_serviceStops = 0;
    bool m_stacksSetAtFirstStart = false;
    int m_inhibitions = 0;
    int m_releases = 0;
    QStringList m_openedUrls;
    QStringList m_folderAnswers;
    OnUdpFailedBlock m_udpFailed;
};
