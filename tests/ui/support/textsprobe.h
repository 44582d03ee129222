#pragma once

#include <QObject>
#include <QStringList>
#include <QTranslator>
#include <memory>

class QQuickItem;

// Finds the texts of a screen that do not go through Qt's translation call:
// while marking is on, every translation comes back between "⟪" and "⟫", so
// a text drawn without the marks was written past the translator.
class TextsProbe : public QObject {
    Q_OBJECT

public:
    explicit TextsProbe(QObject* parent = nullptr);
    ~TextsProbe() override;

    // Installs or removes the marking translator; the QML engine then reads
    // its translations again.
    Q_INVOKABLE void setMarking(bool on);
    // The texts of every Text item under `root` (hidden ones included) that
    // hold a letter but no mark, as "objectName: text". Items named in
    // `dataNames`, and items inside them, show data (a name, an address, an
    // engine's text) and are left out.
    Q_INVOKABLE QStringList unmarkedTexts(QQuickItem* root, const QStringList& dataNames) const;

private:
    std::unique_ptr<QTranslator> m_translator;
    bool m_installed = false;
};
