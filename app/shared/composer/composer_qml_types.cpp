#include "shared/composer/composer_qml_types.h"

#include "shared/composer/composer_controller.h"
#include "shared/composer/composer_texts.h"
#include "shared/composer/mention_highlighter.h"

#include <QQmlEngine>

namespace kavru {

void registerComposerQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(composer::kComposerTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Composer", 1, 0, "ComposerTexts", texts);
    qmlRegisterType<ComposerController>("Kavru.Composer", 1, 0, "ComposerController");
    qmlRegisterType<MentionHighlighter>("Kavru.Composer", 1, 0, "MentionHighlighter");
}

}  // namespace kavru
