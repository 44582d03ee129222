/*
 * Wraps every translated text in two marks, then walks a QML item tree for Text items that lack
 * the opening mark. setMarking installs or removes the one translator the probe owns and asks the
 * probe's QML engine to retranslate, so bound texts pick up the marks. unmarkedTexts then collects
 * the texts that are left unmarked.
 */
#include "tests/ui/support/textsprobe.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>

namespace {

const QString kOpen = QStringLiteral("\u27EA");
const QString kClose = QStringLiteral("\u27EB");

class MarkingTranslator : public QTranslator {
public:
    // Context and plural count are ignored and nothing is looked up, so every source text comes
    // back marked.
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        return kOpen + QString::fromUtf8(sourceText) + kClose;
    }
    bool isEmpty() const override { return false; }
};

void collect(QQuickItem* item, const QStringList& dataNames, QStringList& found) {
    // A data item named in dataNames is skipped together with its whole subtree.
    if (item == nullptr || dataNames.contains(item->objectName())) {
        return;
    }
    if (item->inherits("QQuickText")) {
        static const QRegularExpression letter(QStringLiteral("\\p{L}"));
        const QString text = item->property("text").toString();
        // A text with no letter, such as digits or punctuation alone, is not reported. Neither is
        // a text that contains an opening mark anywhere.
        if (text.contains(letter) && !text.contains(kOpen)) {
            found.append(item->objectName() + QStringLiteral(": ") + text);
        }
    }
    for (QQuickItem* child : item->childItems()) {
        collect(child, dataNames, found);
    }
}

}  // namespace

TextsProbe::TextsProbe(QObject* parent)
    : QObject(parent), m_translator(std::make_unique<MarkingTranslator>()) {}

TextsProbe::~TextsProbe() {
    setMarking(false);
}

void TextsProbe::setMarking(bool on) {
    if (on == m_installed) {
        return;
    }
    // m_installed follows what Qt reports: a failed install leaves it false, and a failed removal
    // leaves it true.
    m_installed = on ? QCoreApplication::installTranslator(m_translator.get())
                     : !QCoreApplication::removeTranslator(m_translator.get());
    // When the probe has no QML engine, the translator still changes but the texts already shown
    // are not re-read.
    if (QQmlEngine* engine = qmlEngine(this)) {
        engine->retranslate();
    }
}

QStringList TextsProbe::unmarkedTexts(QQuickItem* root, const QStringList& dataNames) const {
    QStringList found;
    collect(root, dataNames, found);
    return found;
}
