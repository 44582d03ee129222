#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <optional>

#include "ui/kit/messagebox.h"
#include "ui/kit/messageboxbuttonmodel.h"

// The window's stack of message boxes. Models show a box by appending it; the
// last box is the one on screen and the earlier ones wait underneath. A box
// leaves only through one of its buttons (or an explicit pop() or remove()).
class MessageBoxStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY msgboxesChanged)
    Q_PROPERTY(bool hasTop READ hasTop NOTIFY msgboxesChanged)
    Q_PROPERTY(QString topId READ topId NOTIFY msgboxesChanged)
    Q_PROPERTY(QString topTitle READ topTitle NOTIFY msgboxesChanged)
    Q_PROPERTY(MessageIcon::Kind topIcon READ topIcon NOTIFY msgboxesChanged)
    Q_PROPERTY(MessageBoxButtonModel* buttons READ buttons CONSTANT)

public:
    explicit MessageBoxStack(QObject* parent = nullptr);

    const QList<MessageBox>& msgboxes() const { return m_msgboxes; }
    void append(MessageBox box);
    std::optional<MessageBox> top() const;

    // Removes the last box; an empty stack stays as it is and announces nothing.
    Q_INVOKABLE void pop();
    // Removes the box `id` wherever it is, without running an action (a
    // notice whose cause has gone); false, and nothing announced, when the
    // stack holds no such box.
    bool remove(const QUuid& id);

    // Appends a box from QML. An action that is not a function is absent, so its
    // button is not shown. When `owner` is given the actions run only while it lives.
    Q_INVOKABLE void show(MessageIcon::Kind icon, const QString& title, const QString& primaryBtn,
                          const QJSValue& primaryAction, const QString& secondaryBtn = {},
                          const QJSValue& secondaryAction = {}, QObject* owner = nullptr);

    int count() const { return static_cast<int>(m_msgboxes.size()); }
    bool hasTop() const { return !m_msgboxes.isEmpty(); }
    QString topId() const;
    QString topTitle() const;
    MessageIcon::Kind topIcon() const;
    MessageBoxButtonModel* buttons() { return &m_buttons; }

signals:
    void msgboxesChanged();

private:
    void announce();

    QList<MessageBox> m_msgboxes;
    MessageBoxButtonModel m_buttons;
};
