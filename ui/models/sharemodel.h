#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <vector>

#include "bridge/expsharefile.h"
#include "ui/kit/messageboxstack.h"
#include "ui/models/datasourcebaseonidx.h"
#include "ui/models/filepicker.h"

// The model behind the Share page: this device's shared files as last read
// from the shared-files database, the ids of the rows the user ticked, and
// the sharing switch. Row k of the page's list shows files()[k]; every
// reload renews the rows and clears the ticks. Ticked shares are deleted
// after a question; new ones are added from the page's open panel.
//
// Main thread only; the database is read and written on it.
class ShareModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Sharing on or off: read from the database when the model is made;
    // writing it stores the new value there.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(MessageBoxStack* msgboxStack READ msgboxStack WRITE setMsgboxStack NOTIFY
                   msgboxStackChanged)
    Q_PROPERTY(DataSourceBaseOnIdx* ds READ ds WRITE setDs NOTIFY dsChanged)
    Q_PROPERTY(FilePicker* filePicker READ filePicker WRITE setFilePicker NOTIFY filePickerChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY filesChanged)
    Q_PROPERTY(QStringList selections READ selectionList NOTIFY selectionsChanged)
    // Every file ticked (and there is at least one).
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionsChanged)

public:
    explicit ShareModel(QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    MessageBoxStack* msgboxStack() const { return m_msgboxStack; }
    void setMsgboxStack(MessageBoxStack* stack);
    DataSourceBaseOnIdx* ds() const { return m_ds; }
    void setDs(DataSourceBaseOnIdx* ds);
    FilePicker* filePicker() const { return m_filePicker; }
    void setFilePicker(FilePicker* picker);
    const std::vector<ExpShareFile>& files() const { return m_files; }
    int fileCount() const { return static_cast<int>(m_files.size()); }
    const QSet<QString>& selections() const { return m_selections; }
    QStringList selectionList() const;
    bool allSelected() const;

    // Reads every share again (folders first, then by name), renews the
    // rows and clears the ticks.
    Q_INVOKABLE void loadShareFiles();
    Q_INVOKABLE bool isSelected(qint64 row) const;
    Q_INVOKABLE void toggleSelect(qint64 row);
    // Ticks every file, or clears every tick.
    Q_INVOKABLE void selectAll(bool select);
    // Asks whether to delete the ticked shares; "Yes" removes them (never
    // the user's own files) and reloads. Nothing when none is ticked or
    // there is no message-box stack.
    Q_INVOKABLE void deleteSelectedShareFiles();

    // Opens the panel for files, or for a folder, and shares what the user
    // chose; the list reloads when that is done.
    Q_INVOKABLE void addSharedFiles();
    Q_INVOKABLE void addSharedFolder();
    // Shares `urls` and then reloads; nothing for an empty list.
    Q_INVOKABLE void addUrls(const QList<QUrl>& urls);

    // Row `row` as a map: "uid", "name", "uri", "mime", "isFolder" and
    // "thumbnailUrl" (the local thumbnail, "" when there is none); null for
    // a row outside the list.
    Q_INVOKABLE QVariant fileAt(qint64 row) const;

signals:
    void enabledChanged();
    void msgboxStackChanged();
    void dsChanged();
    void filePickerChanged();
    void filesChanged();
    void selectionsChanged();
    // A batch of new shares was stored and the list reloaded.
    void sharesAdded();

private:
    bool hasRow(qint64 row) const { return row >= 0 && row < fileCount(); }
    void setSelections(QSet<QString> selections);
    void askPicker(const QString& title, FilePicker::Kind kind);

    QSet<QString> m_selections;
    bool m_enabled = false;
    QPointer<MessageBoxStack> m_msgboxStack;
    QPointer<DataSourceBaseOnIdx> m_ds;
    QPointer<FilePicker> m_filePicker;
    std::vector<ExpShareFile> m_files;
};
