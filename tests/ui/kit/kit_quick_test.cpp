#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include "tests/ui/support/deferreddeletes.h"

Q_IMPORT_QML_PLUGIN(Marlquin_KitPlugin)

// A folder tree for the file panel's tests:
//   Downloads/ with "Photos", "Music", "a.txt", "b.txt", "c.txt" and ".hidden"
//   Empty/
class PanelFolders : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl root READ root CONSTANT)

public:
    explicit PanelFolders(QObject* parent) : QObject(parent) {
        const QDir root(m_dir.path());
        for (const char* folder :
             {"Downloads/Photos", "Downloads/Music", "Downloads/.hidden", "Empty"}) {
            root.mkpath(QString::fromLatin1(folder));
        }
        for (const char* file :
             {"Downloads/a.txt", "Downloads/b.txt", "Downloads/c.txt", "Downloads/Photos/p.png"}) {
            QFile(root.filePath(QString::fromLatin1(file))).open(QIODevice::WriteOnly);
        }
    }
    QUrl root() const { return QUrl::fromLocalFile(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

// The kit is a static module whose files live in the resources: the engine
// finds it under qrc:/.
class KitQuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        qmlRegisterSingletonInstance("KitTest", 1, 0, "PanelFolders", new PanelFolders(this));
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
    void cleanupTestCase() { deleteDeferredObjects(); }
};

QUICK_TEST_MAIN_WITH_SETUP(kit_quick, KitQuickTestSetup)
#include "kit_quick_test.moc"
