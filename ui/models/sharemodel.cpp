/*
 * Keeps the Share page's list of shared files, as read from ExpShareFilesDb, and the set of ticked
 * file uids; the bound data source pulls each row by index through fileAt and isSelected. Every
 * tick change goes through setSelections, and selectionsChanged is hooked in the constructor to
 * refresh the data source's marks. A reload replaces the list, resets the row count and then
 * clears the ticks; deleting and adding shares both end in a reload. Collaborators are held by
 * QPointer and checked before each use.
 */
#include "ui/models/sharemodel.h"

#include "bridge/expsharefilesdb.h"
#include "ui/models/addsharefiles.h"
#include "ui/models/modelboxes.h"
#include "ui/models/setandnotify.h"

// The switch starts from the stored value, so setEnabled writes to the database only when it is
// given a different one.
ShareModel::ShareModel(QObject* parent) : QObject(parent), m_enabled(ExpShareFilesDb::enabled()) {
    // Every tick change, the clear in loadShareFiles included, asks the data source to redraw its
    // marks; nothing happens while no source is set.
    connect(this, &ShareModel::selectionsChanged, this, [this] {
        if (!m_ds.isNull()) {
            m_ds->refreshSelected();
        }
    });
}

void ShareModel::setEnabled(bool enabled) {
    // Stored before anyone hears of the change.
    if (m_enabled != enabled) {
        ExpShareFilesDb::setEnable(enabled);
    }
    setAndNotify(this, m_enabled, enabled, &ShareModel::enabledChanged);
}

void ShareModel::setMsgboxStack(MessageBoxStack* stack) {
    setAndNotify(this, m_msgboxStack, stack, &ShareModel::msgboxStackChanged);
}

void ShareModel::setDs(DataSourceBaseOnIdx* ds) {
    // The row fetchers are bound only when setAndNotify reports that the source changed.
    if (setAndNotify(this, m_ds, ds, &ShareModel::dsChanged)) {
        fetchRowsFrom(ds, this, &ShareModel::fileAt, &ShareModel::isSelected);
    }
}

void ShareModel::setFilePicker(FilePicker* picker) {
    setAndNotify(this, m_filePicker, picker, &ShareModel::filePickerChanged);
}

QStringList ShareModel::selectionList() const {
    return QStringList(m_selections.cbegin(), m_selections.cend());
}

bool ShareModel::allSelected() const {
    // Counting is enough because the ticks only ever hold uids of current rows: a reload clears
    // them, and toggleSelect and selectAll add only uids of listed files. For example, 3 files
    // with 3 ticks gives true; an empty list gives false.
    return !m_files.empty() && m_selections.size() == fileCount();
}

void ShareModel::setSelections(QSet<QString> selections) {
    setAndNotify(this, m_selections, std::move(selections), &ShareModel::selectionsChanged);
}

void ShareModel::loadShareFiles() {
    m_files = ExpShareFilesDb::files();
    emit filesChanged();
    if (!m_ds.isNull()) {
        m_ds->resetRows(fileCount());
    }
    // Announced also when nothing was ticked: the rows are new ones.
    m_selections.clear();
    emit selectionsChanged();
}

bool ShareModel::isSelected(qint64 row) const {
    if (!hasRow(row)) {
        return false;
    }
    // Rows come from QML as qint64; hasRow bounds them before the cast to size_t.
    return m_selections.contains(QString::fromStdString(m_files[static_cast<size_t>(row)].uid()));
}

void ShareModel::toggleSelect(qint64 row) {
    if (!hasRow(row)) {
        return;
    }
    // A copy is edited and handed to setSelections, so the change takes the one path that emits
    // selectionsChanged.
    QSet<QString> selections = m_selections;
    const QString uid = QString::fromStdString(m_files[static_cast<size_t>(row)].uid());
    // remove reports whether the uid was ticked, so a single call decides: a ticked uid is
    // dropped, an unticked one is added.
    if (!selections.remove(uid)) {
        selections.insert(uid);
    }
    setSelections(std::move(selections));
}

void ShareModel::selectAll(bool select) {
    if (!select) {
        setSelections({});
        return;
    }
    // Existing ticks are kept and each listed uid is added; the set drops duplicates.
    QSet<QString> selections = m_selections;
    for (const ExpShareFile& file : m_files) {
        selections.insert(QString::fromStdString(file.uid()));
    }
    setSelections(std::move(selections));
}

void ShareModel::deleteSelectedShareFiles() {
    if (m_selections.isEmpty() || m_msgboxStack.isNull()) {
        return;
    }
    m_msgboxStack->append(questionBox(tr("Confirm to delete the selected shared files?"),
                                      guardedAction(this, [](ShareModel* model) {
                                          // The ticks as they are when "Yes" is pressed.
                                          for (const QString& uid : model->m_selections) {
                                              // One database removal per ticked uid, then a single
                                              // reload after the loop.
                                              ExpShareFilesDb::removeByUid(uid.toStdString());
                                          }
                                          // The reload also clears the ticks, which now name
                                          // removed shares.
                                          model->loadShareFiles();
                                      })));
}

void ShareModel::askPicker(const QString& title, FilePicker::Kind kind) {
    if (m_filePicker.isNull()) {
        return;
    }
    // The picker answers later; the guard drops its answer if the model has been destroyed by
    // then.
    const QPointer<ShareModel> self(this);
    m_filePicker->choose(title, kind, [self](const QList<QUrl>& urls) {
        if (!self.isNull()) {
            self->addUrls(urls);
        }
    });
}

void ShareModel::addSharedFiles() {
    askPicker(tr("Select files"), FilePicker::Files);
}

void ShareModel::addSharedFolder() {
    askPicker(tr("Select a folder"), FilePicker::Folder);
}

void ShareModel::addUrls(const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        return;
    }
    // The page shows no progress while the shares are made.
    const QPointer<ShareModel> self(this);
    // The completion may arrive after the model is gone; the null check then skips the reload.
    addShareFiles({}, urls, [self] {
        if (self.isNull()) {
            return;
        }
        self->loadShareFiles();
        // Emitted after the reload, so listeners already see the new rows.
        emit self->sharesAdded();
    });
}

QVariant ShareModel::fileAt(qint64 row) const {
    if (!hasRow(row)) {
        return {};
    }
    const ExpShareFile& file = m_files[static_cast<size_t>(row)];
    return QVariantMap{
        {QStringLiteral("uid"), QString::fromStdString(file.uid())},
        {QStringLiteral("name"), QString::fromStdString(file.name())},
        {QStringLiteral("uri"), QString::fromStdString(file.uri())},
        {QStringLiteral("mime"), QString::fromStdString(file.mime())},
        {QStringLiteral("isFolder"), file.isFolder()},
        {QStringLiteral("thumbnailUrl"),
         QString::fromStdString(file.localThumbnailUrl().value_or(std::string()))},
    };
}
