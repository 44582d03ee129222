#include "ui/models/desktoplauncher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include "ui/kit/messageboxstack.h"
#include "ui/models/modelboxes.h"
#include "ui/models/showntext.h"

namespace {

const char* const kSchemes[] = {"file", "http", "https"};

// The freedesktop.org opener: it picks the user's application for a file's
// type or a web address, and ends with a failure status when none does.
constexpr const char* kOpenerName = "xdg-open";

// A file as its path, else the address: the opener needs no URL for a path,
// and the user finds the file by it.
QString pathOrAddress(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

}  // namespace

DesktopLauncher::DesktopLauncher(MessageBoxStack* msgboxStack, QObject* parent)
    : QObject(parent), m_msgboxStack(msgboxStack) {}

DesktopLauncher::~DesktopLauncher() {
    if (m_installed) {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
}

void DesktopLauncher::install() {
    for (const char* scheme : kSchemes) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    m_installed = true;
}

QString DesktopLauncher::nothingOpensText(const QUrl& url) {
    return QCoreApplication::translate("DesktopLauncher",
                                       "Nothing on this computer could open it:\n%1")
        .arg(shownMessage(pathOrAddress(url)));
}

void DesktopLauncher::open(const QUrl& url) {
    const QString opener = QStandardPaths::findExecutable(QString::fromLatin1(kOpenerName));
    if (opener.isEmpty()) {
        end(url, false);
        return;
    }
    auto* process = new QProcess(this);
    process->setProgram(opener);
    process->setArguments({pathOrAddress(url)});
    // The opener's own messages go where ours go; no pipe is left for the
    // application it starts to write into after this one has ended.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this,
            [this, process, url](int exitCode, QProcess::ExitStatus status) {
                process->deleteLater();
                end(url, status == QProcess::NormalExit && exitCode == 0);
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, url](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) {
                    process->deleteLater();
                    end(url, false);
                }
            });
    process->start();
}

void DesktopLauncher::end(const QUrl& url, bool opened) {
    if (!opened) {
        appendOkBox(m_msgboxStack, MessageIcon::Warning, nothingOpensText(url));
    }
    emit finished(url, opened);
}
