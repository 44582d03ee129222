/*
 * Installs an event filter on the window the item is visible in and turns each non-modifier key
 * press there into a call of the C++ callback, then the QML handler. updateInstallation runs after
 * component completion and on scene or visibility changes, moving the single filter as needed, and
 * the destructor removes it. A true result from either handler consumes the press before the
 * focused control sees it.
 */
#include "ui/kit/keydownhandler.h"

#include <QJSEngine>
#include <QKeyEvent>
#include <QQuickWindow>

KeyDownHandler::KeyDownHandler(QQuickItem* parent) : QQuickItem(parent) {}

KeyDownHandler::~KeyDownHandler() {
    // Detaches from the window still being filtered; the QPointer makes this a no-op when that
    // window is already gone.
    if (!m_filteredWindow.isNull()) {
        m_filteredWindow->removeEventFilter(this);
    }
}

int KeyDownHandler::keyCodeOf(int qtKey) {
    // Only Escape maps to a code; every other key reports -1.
    return qtKey == Qt::Key_Escape ? EscapeKeyCode : -1;
}

bool KeyDownHandler::isModifierOnly(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

void KeyDownHandler::setHandler(const QJSValue& handler) {
    m_handler = handler;
    emit handlerChanged();
}

void KeyDownHandler::setCallback(std::function<bool(const QKeyEvent&)> callback) {
    m_callback = std::move(callback);
}

void KeyDownHandler::componentComplete() {
    QQuickItem::componentComplete();
    updateInstallation();
}

void KeyDownHandler::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // A scene change covers moving into another window or out of any window; a visibility change
    // covers hiding and showing.
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) {
        updateInstallation();
    }
}

void KeyDownHandler::updateInstallation() {
    // At most one filter, on the window the item is shown in: a second showing
    // moves or keeps it, so no stale filter is left behind to swallow keys.
    QQuickWindow* wanted = isVisible() ? window() : nullptr;
    // When the window is unchanged there is nothing to move, and installedChanged is not emitted.
    if (m_filteredWindow.data() == wanted) {
        return;
    }
    if (!m_filteredWindow.isNull()) {
        m_filteredWindow->removeEventFilter(this);
    }
    m_filteredWindow = wanted;
    if (wanted != nullptr) {
        wanted->installEventFilter(this);
    }
    emit installedChanged();
}

bool KeyDownHandler::eventFilter(QObject* watched, QEvent* event) {
    // Only presses on the current window count; releases and all other events pass through
    // untouched.
    if (watched != m_filteredWindow.data() || event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (isModifierOnly(key->key())) {
        return false;
    }
    return handle(*key);
}

bool KeyDownHandler::handle(const QKeyEvent& event) {
    // The C++ callback is asked first; when it consumes the press, the QML handler is not called.
    if (m_callback && m_callback(event)) {
        return true;
    }
    if (!m_handler.isCallable()) {
        return false;
    }
    // Without a JS engine no argument object can be built, so the press passes through.
    QJSEngine* engine = qjsEngine(this);
    if (engine == nullptr) {
        return false;
    }
    QJSValue info = engine->newObject();
    info.setProperty(QStringLiteral("key"), event.key());
    info.setProperty(QStringLiteral("keyCode"), keyCodeOf(event.key()));
    info.setProperty(QStringLiteral("text"), event.text());
    info.setProperty(QStringLiteral("modifiers"), static_cast<int>(event.modifiers()));
    info.setProperty(QStringLiteral("isAutoRepeat"), event.isAutoRepeat());
    const QJSValue result = m_handler.call({info});
    // An exception thrown by the handler is logged, and the press passes on rather than being
    // swallowed.
    if (result.isError()) {
        qWarning("KeyDownHandler: %s", qPrintable(result.toString()));
        return false;
    }
    // Any truthy result, such as 1 or a non-empty string, swallows the press; undefined lets it
    // through.
    return result.toBool();
}
