#include "shared/composer/composer_qml_types.h"

#include "shared/composer/composer_controller.h"
#include "shared/composer/composer_facade.h"
#include "shared/composer/composer_support.h"
#include "shared/composer/composer_texts.h"
#include "shared/composer/mention_highlighter.h"
#include "shared/composer/selection_controller.h"
#include "shared/composer/thread_helpers.h"
#include "shared/composer/thread_selection_area.h"

#include <QQmlEngine>

namespace kavru {

void registerComposerQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(composer::kComposerTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Composer", 1, 0, "ComposerTexts", texts);
    qmlRegisterType<ComposerController>("Kavru.Composer", 1, 0, "ComposerController");
    qmlRegisterType<MentionHighlighter>("Kavru.Composer", 1, 0, "MentionHighlighter");
    qmlRegisterUncreatableType<ComposerFacade>("Kavru.Composer", 1, 0, "ComposerFacade",
                                               QStringLiteral("made by a writing surface over its session"));
    qmlRegisterType<SelectionController>("Kavru.Composer", 1, 0, "SelectionController");
    qmlRegisterType<ThreadSelection>("Kavru.Composer", 1, 0, "ThreadSelection");
    qmlRegisterType<ThreadSelectionArea>("Kavru.Composer", 1, 0, "ThreadSelectionArea");
    qmlRegisterType<KeyboardDismissal>("Kavru.Composer", 1, 0, "KeyboardDismissal");
    qmlRegisterType<ThreadJump>("Kavru.Composer", 1, 0, "ThreadJump");
    static ComposerSupport* support = new ComposerSupport;
    qmlRegisterSingletonInstance("Kavru.Composer", 1, 0, "ComposerSupport", support);
}

}  // namespace kavru
