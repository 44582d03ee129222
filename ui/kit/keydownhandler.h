#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QPointer>
#include <QQuickItem>
#include <functional>

class QKeyEvent;
class QQuickWindow;

// Gives its parent view a key-down handler while the item is visible: it filters
// the key presses of its own window before they reach the focused control. The
// handler gets {key, keyCode, text, modifiers, isAutoRepeat}; keyCode is 53 for
// Escape (the code the forms test for) and -1 otherwise. Returning true swallows
// the press. Presses of modifier keys alone and key releases never reach it.
class KeyDownHandler : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QJSValue handler READ handler WRITE setHandler NOTIFY handlerChanged)
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)

public:
    // The code that the handlers test for Escape (its code on the keyboards the
    // forms were first written for).
    enum KeyCode { EscapeKeyCode = 53 };
    Q_ENUM(KeyCode)

    explicit KeyDownHandler(QQuickItem* parent = nullptr);
    ~KeyDownHandler() override;

    static int keyCodeOf(int qtKey);
    static bool isModifierOnly(int qtKey);

    QJSValue handler() const { return m_handler; }
    void setHandler(const QJSValue& handler);
    // The C++ form of the handler; it is asked before the QML one.
    void setCallback(std::function<bool(const QKeyEvent&)> callback);
    bool installed() const { return !m_filteredWindow.isNull(); }

signals:
    void handlerChanged();
    void installedChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateInstallation();
    bool handle(const QKeyEvent& event);

    QJSValue m_handler;
    std::function<bool(const QKeyEvent&)> m_callback;
    QPointer<QQuickWindow> m_filteredWindow;
};
